#pragma once

// The answers the remove confirmations keep for the program's run, shared by the batch print view and the
// task tree; never saved. User-interface thread.
struct CRemoveAnswers
{
    // "不再提示" of the remove dialog with the remove-completely option.
    inline static int s_bNoAskRemoveFile = 0;
    // Its "从任务中彻底移除".
    inline static int s_bRemoveCompletely = 0;
    // "不再提示" of the plain remove confirmation.
    inline static int s_bNoAskRemoveNoPrinting = 0;
    static void Reset() { s_bNoAskRemoveFile = s_bRemoveCompletely = s_bNoAskRemoveNoPrinting = 0; }
};
