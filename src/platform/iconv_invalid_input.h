// How to go on after iconv() reports an invalid input sequence (EILSEQ).
// glibc's converters report one in two ways: most stop on its first byte
// (the caller must step over it), some step past the whole sequence first
// (CP949 does so for an unassigned pair such as A2 E8). Stepping over one
// more byte in the second case drops the valid byte after the sequence, and
// at the end of the input makes the count of bytes left wrap around.
//
// The two cases are told apart by the next call: after a report that moved
// the input, a converter that stopped on the bad byte reports it again
// without moving; one that had stepped past it goes on. Either way the
// sequence gets exactly one replacement, in its place.
#pragma once

namespace qavo {

class InvalidInputSteps {
public:
    // What the caller does with the outcome of one iconv() call.
    struct Step {
        bool replace_before_output = false;  // an earlier sequence iconv stepped past
        bool replace_and_skip_byte = false;  // iconv stopped on a bad byte: replace it, step over it
    };

    // `before` and `after`: the input position around the call;
    // `invalid`: the call ended in EILSEQ.
    Step after_call(const char* before, const char* after, bool invalid) {
        Step step;
        bool moved = after != before;
        if (stepped_past_) {
            stepped_past_ = false;
            if (invalid && !moved) {
                step.replace_and_skip_byte = true;  // it had stopped on the bad byte after all
                return step;
            }
            step.replace_before_output = true;
        }
        if (invalid) {
            if (moved) {
                stepped_past_ = true;  // decided by the next call
            } else {
                step.replace_and_skip_byte = true;
            }
        }
        return step;
    }

    // At the end of the input: true when a sequence iconv stepped past
    // still needs its replacement.
    bool replace_at_end() {
        bool pending = stepped_past_;
        stepped_past_ = false;
        return pending;
    }

private:
    bool stepped_past_ = false;
};

}  // namespace qavo
