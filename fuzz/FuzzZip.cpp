// Zip extraction of arbitrary packages into a fresh folder, bounded so that a bomb stays small.
#include "corvane/shell/ZipFolderHelper.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QString strZip = FuzzInput::WriteScratch(pData, nSize, QStringLiteral("package.zip"));
    const QString strTarget = QDir(FuzzInput::ScratchFolder()).filePath(QStringLiteral("unpacked"));
    QDir(strTarget).removeRecursively();
    CZipFolderHelper helper;
    helper.SetLimits(200, 16 << 20);
    helper.UnzipToFolder(strZip, strTarget);
    QDir(strTarget).removeRecursively();
    return 0;
}
