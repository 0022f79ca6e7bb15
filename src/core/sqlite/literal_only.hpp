#pragma once
// The constructor of a type that must only be made from text in the source (SQL table and
// column names): consteval, so that no outside text can ever become one.
//
// clang before 16 miscompiles the temporaries of a full expression that holds such a call (their
// life ends before their destructor runs: a crash in the fuzz build). There it is constexpr, and
// the g++ build, which is the product's, keeps the guarantee.
#if defined(__clang__) && __clang_major__ < 16
#define PM_LITERAL_ONLY constexpr
#else
#define PM_LITERAL_ONLY consteval
#endif
