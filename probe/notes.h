// The texts a call's record names besides a case of the table: what a
// state is where it is not one, how a call differs from a plain one, and
// what a run is doing between calls. One list: each note's name and its
// text. C headers only.
#ifndef VELMORAX_PROBE_NOTES_H
#define VELMORAX_PROBE_NOTES_H

#include <stdint.h>

namespace velmorax_probe {

// NOTE(name, "text")
#define VELMORAX_NOTES(NOTE)                                                                \
  NOTE(None, "")                                                                            \
  NOTE(BeforeFirstCall, "the group's own work, before its first call")                      \
  NOTE(BetweenCalls, "the group's own work, between calls")                                 \
  NOTE(Loading, "loading the module (the system's loader and the module's start-up code)")  \
  NOTE(Unloading, "the end of the process that loaded it (the module's finish code)")       \
  NOTE(RandomState, "random state")                                                         \
  NOTE(TypedInput, "inputs as a user types them")                                           \
  NOTE(PowEdge, "a state where pow may overflow or underflow")                              \
  NOTE(State2Zero, "with the second state value 0")                                         \
  NOTE(State2MinusInf, "with the second state value -inf")                                  \
  NOTE(State2Huge, "with the second state value 1e308")                                     \
  NOTE(State2Signalling, "with the second state value a signalling NaN")                    \
  NOTE(ReservedSet, "with the reserved arguments not null")                                 \
  NOTE(ErrnoEdom, "with errno EDOM before the call")                                        \
  NOTE(FlagsCleared, "with the exception flags cleared before the call")                    \
  NOTE(FlagsRaised, "with every exception flag raised before the call")                     \
  NOTE(RoundDown, "with rounding toward -inf")                                              \
  NOTE(RoundUp, "with rounding toward +inf")                                                \
  NOTE(RoundToZero, "with rounding toward zero")                                            \
  NOTE(FlushToZero, "with flush-to-zero set")                                               \
  NOTE(DenormalsAreZero, "with denormals-are-zero set")                                     \
  NOTE(BothFlushModes, "with flush-to-zero and denormals-are-zero set")                     \
  NOTE(AllAtOnce, "with rounding toward -inf, flush-to-zero set and every flag raised")     \
  NOTE(FpSafeState,                                                                         \
       "a state of the range where no call raises invalid, divide-by-zero or overflow")     \
  NOTE(Unmasked, "with invalid, divide-by-zero and overflow unmasked")                      \
  NOTE(X87Double, "with the x87 control word 0x27F")                                        \
  NOTE(X87Extended, "with the x87 control word 0x37F")                                      \
  NOTE(UnreadFenced, "with every input it must not read on a no-access page")               \
  NOTE(ResultLastOnPage,                                                                    \
       "with the result slot the last element of its page and a no-access page after it")   \
  NOTE(ResultFirstOnPage,                                                                   \
       "with the result slot the first element of its page and a no-access page before it") \
  NOTE(WidePositions, "with T, the fractions and the result at positions above 2^32")       \
  NOTE(WideCount, "with a count whose low 32 bits alone say something else")                \
  NOTE(FromThreads, "from one of several threads calling at once")

// Each enumerator's value is its position in VELMORAX_NOTES, counting from 0, so None is 0 and
// FromThreads, the 33rd entry, is 32. A Note cast to int32_t is therefore the index of its text in
// NOTE_TEXTS. The fixed int32_t underlying type matches the int32_t that note_text takes.
enum class Note : int32_t {
// This helper macro keeps only the name of each NOTE entry, giving "name," per line. It is
// undefined straight after, so the same macro name can't leak into another expansion of the list.
#define VELMORAX_NOTE_NAME(name, text) name,
  // This expands the same list that NOTE_TEXTS expands below. Adding, removing or reordering a
  // NOTE line therefore moves the enumerator and its text together, and they never fall out of
  // step.
  VELMORAX_NOTES(VELMORAX_NOTE_NAME)
#undef VELMORAX_NOTE_NAME
};

// The note texts are indexed by note number, in list order, so entry 0 is the empty text of None.
// Its element count is the only source of NOTE_COUNT.
constexpr const char *NOTE_TEXTS[] = {
#define VELMORAX_NOTE_TEXT(name, text) text,
    VELMORAX_NOTES(VELMORAX_NOTE_TEXT)
#undef VELMORAX_NOTE_TEXT
};
// The count is derived from the array size, so it follows the list with no edit here: 33 entries
// give 33, and the valid numbers run from 0 to 32.
constexpr int32_t NOTE_COUNT = static_cast<int32_t>(sizeof NOTE_TEXTS / sizeof NOTE_TEXTS[0]);

// The text of a note as a record holds it; "" for a number that names none.
inline const char *note_text(int32_t note) {
  // Both bounds are checked because the argument is a plain int32_t, not a Note, and may hold any
  // value. For example, 32 gives the FromThreads text, while -1 or 33 fall outside the range and
  // give "", the same text as None.
  return note >= 0 && note < NOTE_COUNT ? NOTE_TEXTS[note] : "";
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_NOTES_H
