// The rule for an output's name that is taken already.
#include "earlier_output.h"

namespace kestrin {

namespace {

EarlierOutput refused(Outcome outcome, std::string text = {}) {
    return {EarlierOutput::Step::Refuse, {outcome, std::move(text)}};
}

}  // namespace

EarlierOutput earlierOutputRule(const platform::NameFacts& there, Replace replace) {
    using platform::FileKind;
    using There = platform::NameFacts::There;
    if (there.there != There::Something) return {EarlierOutput::Step::TakeTheName, {}};
    // A taken name is met first, and only then what is under it.
    if (replace == Replace::Never) return refused(Outcome::OutputExists);
    switch (there.kind) {
        case FileKind::Folder:
            return refused(Outcome::OutputNotWritable, platform::folderInTheWay());
        case FileKind::File: break;
        // A link is replaced, never followed: it has no access of its own to give, nor has
        // anything else that is not a file.
        case FileKind::Link:
        case FileKind::Other:
        case FileKind::Unknown: return {EarlierOutput::Step::ReplaceIt, {}};
    }
    // A move would replace a write-protected file whenever the folder is writable (POSIX,
    // Wine run as root), and permission bits do not stop the superuser at all: whoever runs
    // the program, its owner meant it to stay.
    if (there.readOnly)
        return refused(Outcome::OutputNotWritable, "the earlier output is read-only");
    return {EarlierOutput::Step::TakeItsAccess, {}};
}

}  // namespace kestrin
