#pragma once

#include <QString>

#include <functional>

// Names of the shortcut program's files; one source for each.
namespace PennwickNames
{
// The launcher's executable in the install folder.
inline constexpr char16_t kLauncherExeName[] = u"skiffgate";
inline constexpr char16_t kEntrySuffix[] = u".desktop";
// The icon of the main program's window, from the icon theme, for an install folder without an icon of
// the product.
inline constexpr char16_t kFallbackIconName[] = u"document-print";
// What the entry says of the program, and where the applications menu files it.
inline constexpr char16_t kComment[] = u"批量打印电子发票";
inline constexpr char16_t kCategories[] = u"Office;Finance";
// The message of a configuration that cannot be loaded, and its caption.
inline constexpr char16_t kLoadFailedText[] = u"LauncherCfg.xml 加载不成功 快捷方式生成失败";
inline constexpr char16_t kLoadFailedCaption[] = u"提示";
// The message of entries that could not be saved (their files follow, one a line).
inline constexpr char16_t kSaveFailedText[] = u"快捷方式保存不成功 快捷方式生成失败";
// The one button of the message box.
inline constexpr char16_t kOkButton[] = u"确定";
} // namespace PennwickNames

// Where the shortcut program reads and writes: the install folder (its own, holding the launcher and
// "LauncherCfg.xml"), the user's desktop folder (never created) and the applications menu folder
// (created when missing). An empty folder is skipped.
struct ShortcutFolders
{
    QString m_strProgram;
    QString m_strDesktop;
    QString m_strApplications;
};

// The folders of the running program and of the user's session: $XDG_DESKTOP_DIR or the desktop that
// the user's directories name, and $XDG_DATA_HOME/applications.
ShortcutFolders DefaultShortcutFolders();

// The user-visible message (text, caption); the program shows it in a message box without owner.
using ShortcutPrompt = std::function<void(const QString& strText, const QString& strCaption)>;

// A display name made fit for a file name: no "/", no control characters, no leading dots or blanks,
// at most 255 bytes together with ".desktop" and the room of the temporary name the entry is written
// under first. Empty when nothing remains.
QString SanitiseShortcutName(const QString& strName);

// The product's icon in the install folder (GName with ".png", ".svg", ".xpm" or ".ico", any case of the
// suffix), else the fallback icon name when an installed icon theme has it, else empty.
QString FindShortcutIcon(const QString& strFolder, const QString& strGName);
// True when an icon theme under one of the data folders has the named icon.
bool IconThemeHas(const QString& strIconName);

// Makes and saves a launcher for target in the shortcut file, with the program's comment and menu
// categories; an empty working folder or icon is not set. 0 saved, else the shell link's error (the file
// is then untouched).
int CreateDesktopShortcut(const QString& strTarget, const QString& strShortcutFile,
                          const QString& strWorkingFolder, const QString& strIcon);

// The program's work for the given folders: 0 when every entry was saved, 1 when the configuration could
// not be loaded, 2 when an entry could not be saved or there was no folder to save one in; the prompt has
// said why in the last two cases.
int MakeShortcuts(const ShortcutFolders& folders, const ShortcutPrompt& prompt);

// The program entry; the arguments are not used. The exit code is MakeShortcuts', so that an installer
// learns of a failure.
int ShortcutMain(int argc, char** argv, const ShortcutPrompt& prompt);
