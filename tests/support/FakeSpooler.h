#pragma once

#include "platform/spooler/Spooler.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Queues as a test describes them, and the media requests the code under test made.
struct FakeSpoolerState
{
    std::map<std::string, QvPrinterInfo> printers;
    // Queues that exist but whose data cannot be read.
    std::vector<std::string> unreadable;
    std::string strDefault;
    // A driver that takes no paper wider than long cuts the width down to the length.
    bool bNoWiderThanLong = false;
    std::vector<std::pair<int32_t, int32_t>> requests;
};

// A spooler over the queues of a FakeSpoolerState, resolving media by the real rule.
class FakeSpooler final : public QvSpooler
{
public:
    explicit FakeSpooler(std::shared_ptr<FakeSpoolerState> pState) : m_pState(std::move(pState)) {}

    static std::shared_ptr<FakeSpoolerState> Install()
    {
        auto pState = std::make_shared<FakeSpoolerState>();
        QvSpooler::SetFactory([pState] { return std::make_unique<FakeSpooler>(pState); });
        return pState;
    }

    std::vector<std::string> PrinterNames() override
    {
        std::vector<std::string> names;
        for (const auto& [name, info] : m_pState->printers)
            names.push_back(name);
        names.insert(names.end(), m_pState->unreadable.begin(), m_pState->unreadable.end());
        return names;
    }
    std::string DefaultPrinter() override { return m_pState->strDefault; }

    QvPrinterStatus GetPrinter(const std::string& strName, QvPrinterInfo& info) override
    {
        for (const std::string& name : m_pState->unreadable)
        {
            if (name == strName)
                return QvPrinterStatus::NoData;
        }
        const auto it = m_pState->printers.find(strName);
        if (it == m_pState->printers.end())
            return QvPrinterStatus::NoPrinter;
        // As the CUPS spooler: a queue that offers no media has no data to give.
        if (it->second.media.empty())
            return QvPrinterStatus::NoData;
        info = it->second;
        return QvPrinterStatus::Ok;
    }

    QvPrinterStatus ApplyMedia(const std::string& strName, int32_t nWidth, int32_t nLength,
                               QvMediaSize& answer) override
    {
        QvPrinterInfo info;
        const QvPrinterStatus status = GetPrinter(strName, info);
        if (status != QvPrinterStatus::Ok)
            return status;
        m_pState->requests.emplace_back(nWidth, nLength);
        answer = ResolveMedia(info, nWidth, nLength);
        if (m_pState->bNoWiderThanLong && answer.nWidth > answer.nLength)
            answer.nWidth = answer.nLength;
        return QvPrinterStatus::Ok;
    }

    // The user's default medium becomes the queue's default, as libcups reads it back.
    bool SetUserDefaultMedia(const std::string& strPrinter, const std::string& strMedia,
                             std::string& strError) override
    {
        const auto it = m_pState->printers.find(strPrinter);
        if (it == m_pState->printers.end())
        {
            strError = "no queue " + strPrinter;
            return false;
        }
        for (const QvMediaSize& media : it->second.media)
        {
            if (media.strName == strMedia)
            {
                it->second.defaultMedia = media;
                return true;
            }
        }
        strError = "no medium " + strMedia;
        return false;
    }

private:
    std::shared_ptr<FakeSpoolerState> m_pState;
};
