#pragma once

#include <thread>

namespace pm::runtime {

// One step of a short busy wait: the processor's spin hint where there is one, else a yield.
inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace pm::runtime
