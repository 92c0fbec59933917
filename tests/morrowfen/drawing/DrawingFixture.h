/*
 * Provides the in-memory project that the document and window tests share. SetUp links project,
 * document and context, and AddViewPort then adds pages of 210 x 297 whose behaviour a test sets
 * through public fields. The counters in the scripted viewport show whether a call on a document
 * or window really reached it.
 */
#pragma once

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"

#include <gtest/gtest.h>

#include <vector>

// A reader's viewport: answers extraction and signing with set results, counts the calls, and may cancel
// the context like a user would.
class CScriptedViewPort : public CViewPort
{
public:
    int DigInformation(int, CInforKestrinConfig*, CKestrinContex* pContext) override
    {
        ++m_nDigCalls;
        // The result is still returned after cancelling; it is up to the caller to look at the
        // status.
        if (m_bCancel && pContext)
            pContext->m_nStatus = QvStatus::Cancelled;
        return m_nResult;
    }
    int Sign(int, CInforTableConfig*, const QString&, CKestrinContex*) override
    {
        ++m_nSignCalls;
        // Adds the signed flag and keeps the other flags, so a later caller can see that this
        // viewport was signed.
        SetFlage(GetFlage() | eSigned);
        return m_nResult;
    }
    void ReleaseDispCach() override { ++m_nReleaseCalls; }
    void AddTable(CInforDbObjectID id) { m_inforTables.push_back(id); }

    int m_nResult = 0;
    bool m_bCancel = false;
    int m_nDigCalls = 0;
    int m_nSignCalls = 0;
    int m_nReleaseCalls = 0;
};

// A project with one document whose viewports are scripted.
class DrawingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_doc = new CDrawingDoc;
        // The document goes in before any viewport, which gives it the first handle; the expected
        // XML relies on this.
        m_project.AppendInforObject(m_doc);
        m_context.m_pProject = &m_project;
    }

    CScriptedViewPort* AddViewPort(double dLeft, double dBottom, int bReadingOrder = 1)
    {
        QvSmartPtr<CScriptedViewPort> viewPort(new CScriptedViewPort);
        // The corners must be set before the document takes the viewport, because its place in the
        // reading order depends on them.
        viewPort->SetLowerLeft(DwPoint(dLeft, dBottom));
        viewPort->SetUpperRight(DwPoint(dLeft + 210, dBottom + 297));
        const CInforDbObjectID id = m_project.AppendInforObject(viewPort);
        viewPort->SetDrawingDoc(m_doc->ObjectId());
        m_doc->AddViewPort(id, bReadingOrder);
        return viewPort.Get();
    }

    // The lower-left corners of the document's viewports in list order.
    std::vector<DwPoint> Corners()
    {
        std::vector<DwPoint> corners;
        for (const CInforDbObjectID& id : *m_doc->GetViewPorts())
        {
            QvSmartPtr<CViewPort> viewPort = id.SafeOpenObject();
            corners.push_back(viewPort->GetLowerLeft());
        }
        return corners;
    }

    CInforProject m_project;
    QvSmartPtr<CDrawingDoc> m_doc;
    CKestrinContex m_context;
};
