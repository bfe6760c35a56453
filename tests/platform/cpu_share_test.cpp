// The CPU share of the process and of one thread: threads that share one
// CPU spend most of their life waiting for it, the process's totals count
// every live thread, and one thread's are its own. Reading them takes no
// lock a forked child could find held: a fork beside a reader, whose child
// allocates and lists a folder as a library's helper start does, ends.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cpu_share.h"

namespace {

// The calling thread's own CPU time in nanoseconds.
std::uint64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

TEST(CpuShare, ThreadsSharingOneCpuWaitLongerThanTheyRun) {
  cpu_share before{};
  if (!cpu_share_read(&before)) GTEST_SKIP() << "this kernel keeps no per-thread scheduler statistics";
  // Every thread of the process on the CPU this one runs on.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  // Four threads each spin until they have run 100 ms of their own CPU
  // time, then wait, alive, until the totals are read.
  constexpr int k_threads = 4;
  constexpr std::uint64_t k_run_ns = 100000000u;
  std::mutex m;
  std::condition_variable cv;
  int spun = 0;
  bool release = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < k_threads; ++i)
    threads.emplace_back([&] {
      const std::uint64_t start = thread_cpu_ns();
      while (thread_cpu_ns() - start < k_run_ns) {
      }
      std::unique_lock<std::mutex> lock(m);
      ++spun;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    });
  cpu_share after{};
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return spun == k_threads; });
    EXPECT_TRUE(cpu_share_read(&after));
    release = true;
    cv.notify_all();
  }
  for (std::thread& t : threads) t.join();
  sched_setaffinity(0, sizeof saved, &saved);

  const std::uint64_t ran = after.run_ns - before.run_ns, waited = after.wait_ns - before.wait_ns;
  EXPECT_GE(ran, k_threads * k_run_ns) << "every live thread's time is counted";
  // Each spinning thread waited while the three others ran.
  EXPECT_GT(waited, ran) << "ran " << ran << " ns, waited " << waited << " ns";
}

TEST(CpuShare, AForkBesideAReaderFindsNoLockOfTheReadersTaken) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    cpu_share share{};
    while (!stop.load()) cpu_share_read(&share);
  });
  for (int i = 0; i < 300; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      void* block = std::malloc(32816);
      DIR* d = opendir("/proc/self/fd");
      if (d != nullptr) closedir(d);
      std::free(block);
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  stop.store(true);
  reader.join();
}

}  // namespace

// One thread's times: those of that thread alone, and none for a thread
// that is not there.
TEST(CpuShare, OneThreadsTimesAreItsOwn) {
  const long self = static_cast<long>(syscall(SYS_gettid));
  cpu_share before{};
  if (!cpu_share_read_thread(self, &before)) GTEST_SKIP() << "this kernel keeps no per-thread scheduler statistics";
  // Another thread spins 100 ms of its CPU time; this one only waits for it.
  std::thread spinner([] {
    const std::uint64_t start = thread_cpu_ns();
    while (thread_cpu_ns() - start < 100000000u) {
    }
  });
  spinner.join();
  cpu_share after{};
  ASSERT_TRUE(cpu_share_read_thread(self, &after));
  EXPECT_LT(after.run_ns - before.run_ns, 100000000u) << "the other thread's time is not this one's";
  cpu_share none{1, 1};
  EXPECT_FALSE(cpu_share_read_thread(0, &none));
  EXPECT_EQ(none.run_ns, 0u);
  EXPECT_EQ(none.wait_ns, 0u);
}
