/*
 * Builds drawing windows inside a project and runs one arrangement over them, as the base that the
 * packing tests share. AddWindow appends to the id list and the pointer list together, so an index
 * means the same window in both until a test changes one of them.
 */
#pragma once

#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/InforProject.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

// A project holding drawing windows of given trimmed sizes and the list of their ids, in order.
class ArrangeFixture : public ::testing::Test
{
protected:
    CDrawingWindow* AddWindow(double dWidth, double dLength, int bCanRotate = 1, int bEnablePrint = 1)
    {
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetSize(DwSize(dWidth, dLength));
        window->SetCanRotate(bCanRotate);
        window->SetEnablePrint(bEnablePrint);
        m_ids.push_back(m_project.AppendInforObject(window));
        m_windows.push_back(window.Get());
        return window.Get();
    }

    int Arrange(double dPaperWidth, double dPaperLength, CArrangeHelper::ArrangMode mode, int bAutoFit = 1,
                double dGap = 2.0, double dLimit = 1200.0)
    {
        // A new helper for each call, so no setting carries over; what the windows keep from an
        // earlier run does.
        CArrangeHelper helper;
        DwSize paper(dPaperWidth, dPaperLength);
        helper.InitSetting(paper, dGap, dGap, dLimit);
        return helper.Arrange(&m_ids, mode, bAutoFit);
    }

    CInforProject m_project;
    std::list<CInforDbObjectID> m_ids;
    std::vector<CDrawingWindow*> m_windows;
};
