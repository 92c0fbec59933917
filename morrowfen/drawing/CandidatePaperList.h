#pragma once

#include "morrowfen/drawing/CandidatePaper.h"
#include "morrowfen/settings/SettingConfig.h"

#include <vector>

// The ordered sheets a task may print on, a settings object stored as "CandidatePaperList.xml" in a
// configuration set. It also picks the paper for a page of a given size. The order matters: the first of
// equal candidates wins. Used on the user-interface thread.
class CCandidatePaperList : public CSettingConfig
{
    QV_DECLARE_DYNCREATE(CCandidatePaperList)

public:
    CCandidatePaperList() = default;
    CCandidatePaperList(const CCandidatePaperList& other);
    // Copies the papers; the persistent part stays.
    CCandidatePaperList& operator=(const CCandidatePaperList& other);

    using CSettingConfig::Compare;
    // 2 when the counts differ, else the first paper comparison that is not 0, or 0.
    unsigned long Compare(const CCandidatePaperList& other) const;

    int GetSize() const { return static_cast<int>(m_papers.size()); }
    // Throws std::out_of_range for an index outside the list.
    CCandidatePaper& GetAt(int i);
    const CCandidatePaper& GetAt(int i) const;
    void Add(const CCandidatePaper& paper) { m_papers.push_back(paper); }
    void RemoveAt(int i);
    void RemoveAll() { m_papers.clear(); }

    // 1 when read or when no settings folder is available; 0, with the list unchanged, when the set's file
    // is missing or cannot be read.
    int Load(const QString& strSetName = QString()) override;
    int Save(const QString& strSetName = QString()) override;
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    // The paper for a picture of a × b mm (either order), or -1.
    int Match(double a, double b, int nOrientation, int bAllowNear) const;
    // The widest paper (then the longest, then roll before cut sheets), or -1.
    int MaxWidthPaper(int bUsableOnly) const;

    static constexpr FileForm kFileForm = {"CandidatePaperList.xml", "PaperList",
                                           "Candidate paper list for information kestrin."};

private:
    std::vector<CCandidatePaper> m_papers;
};
