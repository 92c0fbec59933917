// The task-file reader on arbitrary bytes: a refused file throws the reader's error, nothing else.
#include "corvane/shell/PressyardProject.h"
#include "fuzz/FuzzInput.h"
#include "morrowfen/objectmodel/QvObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QString strPath = FuzzInput::WriteScratch(pData, nSize, QStringLiteral("task.qzt"));
    CPressyardProject project;
    try
    {
        project.Load(strPath, nullptr);
    }
    catch (const QvError&)
    {
    }
    return 0;
}
