// The plan of one input and the steps it is carried through.
#include "plan.h"

#include "file_names.h"

namespace kestrin {

OutputName outputNameFor(const std::string& inputPath, Request::Kind kind) {
    switch (kind) {
        case Request::Kind::Full: return droppedOutputName(inputPath);
        case Request::Kind::Plain: {
            // Only PMP files are converted, plain ones too: the plain conversion would take any
            // name, and a batch should never turn "notes.txt" into "notes.JPG". A PMP name
            // always has an extension that is not ".JPG", so the plain name never refuses.
            const OutputName dropped = droppedOutputName(inputPath);
            return dropped ? plainOutputName(inputPath) : dropped;
        }
        case Request::Kind::Restore: return restoredName(inputPath);
    }
    return OutputName{{}, Outcome::NotPmpName};
}

Plan planOf(platform::InputName input, OutputName output, const Request& request) {
    const Replace replace =
        request.kind == Request::Kind::Restore ? Replace::Never : Replace::Allowed;
    return Plan{std::move(input), std::move(output), request, replace, nullptr};
}

Plan planOf(platform::InputName input, const Request& request) {
    OutputName output = outputNameFor(input.path, request.kind);
    return planOf(std::move(input), std::move(output), request);
}

BegunOutput beginPlanned(const Plan& plan, HeldFolders& folders) {
    if (!plan.output) return BegunOutput::finished({*plan.output.refusal, {}});
    if (plan.request.kind == Request::Kind::Restore) return beginRestore(plan, folders);
    return beginConversion(plan, folders);
}

PlannedInput::PlannedInput(Plan plan) : m_plan(std::move(plan)) {
    keys = {"in " + upperAscii(m_plan.input.path)};
    if (m_plan.output) keys.push_back("out " + upperAscii(m_plan.output.path));
}

std::optional<BegunOutput> PlannedInput::begin(HeldFolders& folders) {
    return beginPlanned(m_plan, folders);
}

}  // namespace kestrin
