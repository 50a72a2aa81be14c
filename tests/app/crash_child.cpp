// Installs the crash handler with the given program folder, then crashes as asked:
//   null      write through a null pointer (SIGSEGV in this program)
//   abort     abort() (SIGABRT raised inside the C library)
//   data      call into memory that is not executable (an address outside every module)
//   overflow  unbounded recursion (needs the alternate signal stack)
//   threads   two threads fault at the same moment
//   worker_overflow  unbounded recursion on a worker thread of the clients
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/CrashHandler.h"
#include "webclient/WorkerThread.h"

namespace {

__attribute__((noinline, no_sanitize("undefined", "address"))) void WriteNull() {
    volatile int* volatile p = nullptr;  // read back at run time, so the store stays
    *p = 1;
}

__attribute__((noinline)) void JumpIntoData() {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::exit(3);
    std::memset(page, 0xC3, 4096);  // would be "ret" if it could run
    reinterpret_cast<void (*)()>(page)();
}

volatile int g_stopDepth = -1;  // never reached; keeps the compiler from seeing an endless loop

__attribute__((noinline, no_sanitize("address"))) int Recurse(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (depth == g_stopDepth) return 0;
    return Recurse(depth + 1) + pad[0];
}

pthread_barrier_t g_barrier;

void* FaultingThread(void*) {
    InstallCrashStackForThread();
    pthread_barrier_wait(&g_barrier);
    WriteNull();
    return nullptr;
}

void RecurseOnWorker(int kind, void*, void*) {
    if (kind == CWorkerThread::kWorkItem) Recurse(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (!InstallCrashHandler(argv[1])) return 4;
    const char* mode = argv[2];
    if (!std::strcmp(mode, "null"))
        WriteNull();
    else if (!std::strcmp(mode, "abort"))
        std::abort();
    else if (!std::strcmp(mode, "data"))
        JumpIntoData();
    else if (!std::strcmp(mode, "overflow"))
        return Recurse(0);
    else if (!std::strcmp(mode, "threads")) {
        pthread_barrier_init(&g_barrier, nullptr, 2);
        pthread_t a, b;
        pthread_create(&a, nullptr, FaultingThread, nullptr);
        pthread_create(&b, nullptr, FaultingThread, nullptr);
        pthread_join(a, nullptr);
        pthread_join(b, nullptr);
    } else if (!std::strcmp(mode, "worker_overflow")) {
        // The worker installs its own alternate stack; this thread does nothing for it.
        CWorkerThread worker;
        if (!worker.Start("KylCrashWorker", nullptr, &RecurseOnWorker, CWorkerThread::kInfinite)) return 6;
        worker.SetEnabled(true);
        static int item;
        worker.PushWork(&item);
        sleep(10);
    }
    return 5;  // no crash happened
}
