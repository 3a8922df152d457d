// What a new output does with whatever is under its name already: the one rule, for the dry
// run and the real run, on every platform.
#pragma once

#include "convert.h"
#include "platform/platform.h"

namespace kestrin {

enum class Replace { Allowed, Never };

struct EarlierOutput {
    // TakeTheName: nothing is there (or nothing is known of it). TakeItsAccess: an earlier file,
    // replaced, whose access the output takes first. ReplaceIt: something with no access of its
    // own to give, replaced. Refuse: `refusal` says why not.
    enum class Step { TakeTheName, TakeItsAccess, ReplaceIt, Refuse };
    Step step;
    ConversionResult refusal;
};

// What to do with `there`, what the platform sees under the output's name.
EarlierOutput earlierOutputRule(const platform::NameFacts& there, Replace replace);

}  // namespace kestrin
