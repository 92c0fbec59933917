#pragma once

#include <QDialog>
#include <QRect>
#include <QUrl>

#include <array>

class QLabel;
class QPlainTextEdit;

// The About box: program title, version with build date, the maker's notes, and three link areas plus
// two buttons that open the maker's pages through the desktop.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    // The link under a point of the dialog's client area; empty when there is none.
    QUrl LinkAt(const QPoint& point) const;
    QString TitleText() const;
    QString VersionText() const;
    QString NotesText() const;

    // How a link is opened; tests record it instead.
    static void SetUrlOpener(bool (*fnOpen)(const QUrl&));

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    static bool OpenUrl(const QUrl& url);

    QLabel* m_pTitle = nullptr;
    QLabel* m_pVersion = nullptr;
    QPlainTextEdit* m_pNotes = nullptr;
    std::array<QRect, 3> m_linkAreas;
    std::array<QUrl, 3> m_linkUrls;
};
