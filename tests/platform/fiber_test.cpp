// Cooperative fibers: conversion, creation with a known stack, switching both
// ways, jump buffers kept on their own fiber, deletion.
#include "platform/fiber.h"

#include <csetjmp>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Converts the test thread for one test and undoes it afterwards.
class Fiber : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = plat_fiber_convert_thread();
    ASSERT_NE(main_, nullptr);
  }
  void TearDown() override { EXPECT_TRUE(plat_fiber_revert_thread()); }
  plat_fiber* main_ = nullptr;
};

struct ping {
  plat_fiber* back;        // fiber to return to
  std::vector<int>* log;   // steps in the order they ran
  void* stack_probe;       // address of a local of the fiber
};

void ping_entry(void* p) {
  ping* s = static_cast<ping*>(p);
  int local = 0;
  s->stack_probe = &local;
  s->log->push_back(1);
  plat_fiber_switch(s->back);
  s->log->push_back(3);
  plat_fiber_switch(s->back);
  ADD_FAILURE() << "resumed after its last step";
  for (;;) plat_fiber_switch(s->back);
}

TEST(FiberConvert, SecondConversionFailsWithAlreadyFiber) {
  EXPECT_EQ(plat_fiber_current(), nullptr);
  plat_fiber* f = plat_fiber_convert_thread();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f, plat_fiber_thread_record());
  EXPECT_EQ(plat_fiber_current(), f);
  EXPECT_EQ(plat_fiber_convert_thread(), nullptr);
  EXPECT_EQ(plat_fiber_last_error(), PLAT_ERROR_ALREADY_FIBER);
  EXPECT_EQ(plat_fiber_stack_base(f), nullptr);
  EXPECT_TRUE(plat_fiber_revert_thread());
  EXPECT_EQ(plat_fiber_current(), nullptr);
  EXPECT_FALSE(plat_fiber_revert_thread());
}

TEST_F(Fiber, SwitchesBothWaysAndRunsOnItsOwnStack) {
  std::vector<int> log;
  ping s{main_, &log, nullptr};
  plat_fiber* f = plat_fiber_create(256 * 1024, ping_entry, &s);
  ASSERT_NE(f, nullptr);
  EXPECT_GE(plat_fiber_stack_size(f), 256u * 1024u);
  log.push_back(0);
  plat_fiber_switch(f);
  EXPECT_EQ(plat_fiber_current(), main_);
  log.push_back(2);
  plat_fiber_switch(f);
  log.push_back(4);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
  const auto base = reinterpret_cast<std::uintptr_t>(plat_fiber_stack_base(f));
  const auto probe = reinterpret_cast<std::uintptr_t>(s.stack_probe);
  EXPECT_GT(probe, base);
  EXPECT_LT(probe, base + plat_fiber_stack_size(f));
  plat_fiber_delete(f);
}

TEST_F(Fiber, SmallRequestsGetTheMinimumStackAndBadEntryFails) {
  plat_fiber* f = plat_fiber_create(100, ping_entry, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(plat_fiber_stack_size(f), PLAT_FIBER_MIN_STACK);
  plat_fiber_delete(f);
  EXPECT_EQ(plat_fiber_create(4096, nullptr, nullptr), nullptr);
  EXPECT_EQ(plat_fiber_last_error(), PLAT_ERROR_INVALID);
  plat_fiber_delete(nullptr);              // ignored
  plat_fiber_delete(main_);                // the thread's own record: ignored
  EXPECT_EQ(plat_fiber_current(), main_);
}

// A jump buffer set up on the main fiber, used from a second fiber only by
// switching back first: the second fiber parks the code, the main fiber jumps.
struct park {
  plat_fiber* main;
  std::jmp_buf* env;
  int parked;  // code left for the main fiber
};

void parking_entry(void* p) {
  park* s = static_cast<park*>(p);
  s->parked = 2;  // never longjmp here: the buffer belongs to the main stack
  plat_fiber_switch(s->main);
  for (;;) plat_fiber_switch(s->main);
}

TEST_F(Fiber, UnwindFromAnotherFiberIsParkedAndTakenOnTheOwningFiber) {
  std::jmp_buf env;
  park s{main_, &env, 0};
  plat_fiber* f = plat_fiber_create(128 * 1024, parking_entry, &s);
  ASSERT_NE(f, nullptr);
  volatile int passes = 0;
  const int code = setjmp(env);
  passes = passes + 1;
  if (code == 0) {
    plat_fiber_switch(f);
    ASSERT_EQ(s.parked, 2);
    const int c = s.parked;
    s.parked = 0;
    std::longjmp(env, c);
  }
  EXPECT_EQ(code, 2);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(plat_fiber_current(), main_);
  plat_fiber_delete(f);
}

// Many fibers in a ring, each passing a token on: every switch resumes the
// right stack.
struct ring_node {
  plat_fiber* next;
  plat_fiber* main;
  unsigned* token;
  int id;
  int seen;
};

void ring_entry(void* p) {
  ring_node* n = static_cast<ring_node*>(p);
  for (;;) {
    ++n->seen;
    *n->token = *n->token * 31u + static_cast<unsigned>(n->id);
    plat_fiber_switch(n->next ? n->next : n->main);
  }
}

TEST_F(Fiber, RingOfFibersPassesTheTokenInOrder) {
  constexpr int kCount = 8;
  unsigned token = 0;
  ring_node nodes[kCount];
  plat_fiber* fibers[kCount];
  for (int i = 0; i < kCount; ++i) {
    nodes[i] = {nullptr, main_, &token, i + 1, 0};
    fibers[i] = plat_fiber_create(64 * 1024, ring_entry, &nodes[i]);
    ASSERT_NE(fibers[i], nullptr);
  }
  for (int i = 0; i + 1 < kCount; ++i) nodes[i].next = fibers[i + 1];
  unsigned expect = 0;
  for (int round = 0; round < 3; ++round) {
    plat_fiber_switch(fibers[0]);
    for (int i = 0; i < kCount; ++i) expect = expect * 31u + static_cast<unsigned>(i + 1);
    EXPECT_EQ(token, expect);
  }
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(nodes[i].seen, 3);
    plat_fiber_delete(fibers[i]);
  }
}

}  // namespace
