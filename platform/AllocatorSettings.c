/* jemalloc's settings, read before main. Compiled into each executable that links jemalloc
 * (kyl_use_allocator), not into a library, where nothing would keep it.
 * - tcache:false: no per-thread cache. With two thousand session threads the caches held
 *   more than the sessions use, and grew with every site-wide catch-up. The window thread
 *   takes a cache of its own (kyl::UsePrivateArena).
 * - dirty_decay_ms / muzzy_decay_ms -1: no purging on the allocating threads. Pages purged
 *   as they age are faulted in again by the next held poll, which cost an idle console a
 *   fifth more processor time; the session-control thread purges every arena instead
 *   (kyl::ReleaseFreeMemory): once a minute in the monitor, more often in the window, which
 *   frees far more between purges.
 * MALLOC_CONF in the environment overrides any of them. */
const char* malloc_conf = "tcache:false,dirty_decay_ms:-1,muzzy_decay_ms:-1";
