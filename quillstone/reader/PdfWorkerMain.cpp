// The reader's worker program: does the drawing and reading that may not end (PdfBoundedWork.h) for the
// process that started it, which talks to it on descriptor 3 and kills it when the work is abandoned. It
// links nothing of the project: it opens libquillstone lying beside it and serves through its entry point
// (QV_PDF_WORKER_ENTRY of PdfBoundedWork.h, or QV_PDF_WORKER_TEMPLATE_ENTRY for the workers' template).

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    // Nothing of the starting process's but the socket: descriptors it left open stay its own.
    ::close_range(4, ~0u, 0);
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return 1;
    std::string path(self, static_cast<std::size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + QV_QUILLSTONE_LIBRARY;
    void* pLibrary = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pLibrary == nullptr)
    {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    // Started as the workers' template (PdfBoundedWork.h), which forks the workers.
    const bool bTemplate = argc > 1 && std::strcmp(argv[1], "--template") == 0;
    const auto pEntry = reinterpret_cast<int (*)(int)>(
        ::dlsym(pLibrary, bTemplate ? "qv_pdf_worker_template_main" : "qv_pdf_worker_main"));
    if (pEntry == nullptr)
        return 1;
    return pEntry(3);
}
