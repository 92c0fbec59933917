#pragma once

#include "platform/spooler/Spooler.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <functional>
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

    // Jobs: a queue named here refuses every job with this reason.
    std::map<std::string, std::string> refusing;
    // The states a new job goes through, one for each time it is asked about; the last one stays. A job
    // without a script is completed at once.
    std::vector<QvJobStatus> script;
    // Scripts of the next jobs, one each in turn, before the common one.
    std::vector<std::vector<QvJobStatus>> jobScripts;
    struct Job
    {
        std::string strPrinter;
        std::string strTitle;
        QvJobOptions options;
        std::vector<QvJobStatus> states;
        size_t nAsked = 0;
        bool bCancelled = false;
        // The document as the queue took it.
        QByteArray document;
    };
    std::map<int, Job> jobs;
    int nNextJob = 1;
    // Look-ups of jobs find no spooler to ask.
    bool bNotAnswering = false;
    // Called on the submitting thread once a new job is in its queue, before the submit returns.
    std::function<void(int)> fnSubmitted;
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
        info = it->second;
        // As the CUPS spooler: a queue that lists no media (a raw queue) takes any paper.
        if (info.media.empty())
            TakeAnyPaper(info);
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

    int SubmitJob(const std::string& strPrinter, const std::string& strPdfPath, const std::string& strTitle,
                  const QvJobOptions& options, std::string& strError) override
    {
        if (m_pState->printers.find(strPrinter) == m_pState->printers.end())
        {
            strError = "no printer " + strPrinter;
            return 0;
        }
        if (const auto it = m_pState->refusing.find(strPrinter); it != m_pState->refusing.end())
        {
            strError = it->second;
            return 0;
        }
        FakeSpoolerState::Job job{strPrinter, strTitle, options, m_pState->script, 0, false, {}};
        {
            QFile document(QString::fromStdString(strPdfPath));
            if (document.open(QIODevice::ReadOnly))
                job.document = document.readAll();
        }
        if (!m_pState->jobScripts.empty())
        {
            job.states = m_pState->jobScripts.front();
            m_pState->jobScripts.erase(m_pState->jobScripts.begin());
        }
        if (job.states.empty())
            job.states.push_back({QvJobState::Completed, true, false, {}});
        const int nJob = m_pState->nNextJob++;
        m_pState->jobs[nJob] = job;
        if (m_pState->fnSubmitted)
            m_pState->fnSubmitted(nJob);
        return nJob;
    }

    QvJobStatus GetJobStatus(const std::string& strPrinter, int nJob) override
    {
        if (m_pState->bNotAnswering)
            return {};
        const auto it = m_pState->jobs.find(nJob);
        if (it == m_pState->jobs.end() || it->second.strPrinter != strPrinter)
            return {QvJobState::Unknown, true, false, {}};
        FakeSpoolerState::Job& job = it->second;
        if (job.bCancelled)
            return {QvJobState::Canceled, true, false, {}};
        const QvJobStatus status = job.states[std::min(job.nAsked, job.states.size() - 1)];
        ++job.nAsked;
        return status;
    }

    // The newest job of that title on the queue, in the state it was last asked in; none while the spooler
    // does not answer.
    QvJobStatus FindJob(const std::string& strPrinter, const std::string& strTitle, int& nJob) override
    {
        nJob = 0;
        if (m_pState->bNotAnswering)
            return {};
        QvJobStatus status{QvJobState::Unknown, true, false, {}};
        for (const auto& [nId, job] : m_pState->jobs)
        {
            if (job.strPrinter != strPrinter || job.strTitle != strTitle)
                continue;
            nJob = nId;
            status.state =
                job.bCancelled
                    ? QvJobState::Canceled
                    : job.states[std::min(job.nAsked ? job.nAsked - 1 : 0, job.states.size() - 1)].state;
        }
        return status;
    }

    bool CancelJob(const std::string& strPrinter, int nJob) override
    {
        const auto it = m_pState->jobs.find(nJob);
        if (it == m_pState->jobs.end() || it->second.strPrinter != strPrinter)
            return false;
        it->second.bCancelled = true;
        return true;
    }

private:
    std::shared_ptr<FakeSpoolerState> m_pState;
};
