// The switches of the fast paths. Each names a shortcut that must give
// exactly what the general evaluation gives; the general-path build
// (CMake option QUORVEL_GENERAL_PATH, binary quorvel-general) turns every
// one off, so that the language cases run against both builds find any
// difference. A new fast path gets a switch here and tests it where it
// branches off, `if (FAST_X && ...)` or `if constexpr (FAST_X)`; the
// compiler drops the path that is switched off.
#pragma once

#ifdef QUORVEL_GENERAL_PATH
inline constexpr bool FAST_PATHS = false;
#else
inline constexpr bool FAST_PATHS = true;
#endif

// A shared '&', '|', ':', '+', '*', '$', '\'' or '.' node (a stored body)
// evaluated under a hold, its operands borrowed, instead of copied first;
// a user function's body evaluated straight from the function value.
inline constexpr bool FAST_HELD_STEPS = FAST_PATHS;
// A sum of two numbers added without the sum normaliser, and «!i+1:?i»
// written over the atom its variable alone holds.
inline constexpr bool FAST_IN_PLACE_SUM = FAST_PATHS;
// A plain call of a user function in a held body made without the
// dispatcher, and a method of a built-in object found from the variable
// that holds it without the general path lookup.
inline constexpr bool FAST_DIRECT_CALLS = FAST_PATHS;
// The lookup cache of variable records by atom, and the inline cases of
// lookup, getValue, assignment and the pushes and pops of a call's names
// (the empty local name's pushes deferred).
inline constexpr bool FAST_INLINE_LOOKUPS = FAST_PATHS;
// The inline comparison of numbers (two short integers, a number subject
// against a number pattern) and of a referred atom in a match.
inline constexpr bool FAST_INLINE_COMPARISONS = FAST_PATHS;
// The tree matcher's entry deciding «?name», '?', comparison atoms and
// operand-wise operators itself, and the string matcher's operands of a
// concatenation decided in place.
inline constexpr bool FAST_MATCH_ENTRY = FAST_PATHS;
// The methods of built-in classes remembered by name, and the method at
// the end of a container's left spine found without the member walk.
inline constexpr bool FAST_METHOD_MEMO = FAST_PATHS;
// The last key a hash table hashed, remembered for the next lookup.
inline constexpr bool FAST_HASH_KEY_MEMO = FAST_PATHS;
// The usual shapes released without the release walk (a lone atom of the
// pools, the spent operands of an application, a value replaced in a
// slot), and a call's argument handed to arg by its private application
// node instead of shared.
inline constexpr bool FAST_RELEASE = FAST_PATHS;
// Long number results kept in limb form, their text written only when
// something reads it (store.h, LimbForm); off, every result is written as
// text at once.
inline constexpr bool FAST_LIMB_FORM = FAST_PATHS;
// Stored bodies prepared once into steps (control resolved, constants and
// names' records found) and run from them; a shared body is walked by the
// borrowed steps above until it has its prepared form.
inline constexpr bool FAST_PREPARED_BODIES = FAST_PATHS;
// Steps tailored when a body is prepared: «!i+K:?i» in a chain an increment
// in place, «!i:<K» and «!i:<!N» a comparison of two numbers, «!x+K» a sum
// of a reference and a constant, each testing only the values.
inline constexpr bool FAST_TAILORED_STEPS = FAST_PREPARED_BODIES;
