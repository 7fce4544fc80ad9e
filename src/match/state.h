// The mutable state of the matchers, in one record. Tests save and restore
// it whole.
#pragma once

struct MatchState {
    // The text regime of the matchers: false (the usual one) reads texts as
    // bytes, case-insensitive comparisons under Latin-1; true, inside a
    // pattern «@(P,UTF)», reads them as UTF-8: splits only between
    // characters, '@' and '_' count characters, and «~<>» compares under
    // Unicode case folding. Pattern parts that the matchers evaluate start
    // in the usual regime.
    bool utf8Texts = false;
};
extern MatchState matchState;
