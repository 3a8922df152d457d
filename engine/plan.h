// What one input is to become, decided once from its name and what was asked, and carried
// through the batch's steps: begun, finished, put in place, or judged by the dry run.
#pragma once

#include <memory>
#include <string>

#include "batch.h"
#include "convert.h"
#include "restore.h"
#include "write_beside.h"

namespace kestrin {

// What is asked of every input of a batch.
struct Request {
    enum class Kind {
        Full,     // "x.PMP" to "x.jpg": the body, the header as a trailing comment, its times
        Plain,    // "x.PMP" to "x.JPG": the body alone
        Restore,  // a full conversion's output back to the PMP file beside it
    };
    Kind kind = Kind::Full;
    // The conversions: the segment put after the start-of-image marker, if `build` is set. The
    // restore: the segment it recognises as ours and takes out again.
    OurSegment exif;
    // Judged as far as can be without writing: stopped before any file is made.
    bool dryRun = false;
};

// The output `kind` makes of `inputPath`, or why the name gives none.
OutputName outputNameFor(const std::string& inputPath, Request::Kind kind);

struct Plan {
    platform::InputName input;
    OutputName output;
    Request request;
    // A restore never replaces a file; a conversion replaces its earlier output.
    Replace replace = Replace::Allowed;
    // The folder the output goes into, held since the front end found it there, if it did.
    std::shared_ptr<platform::Folder> outputFolder;
};

// The plan for an input whose output is `output`, derived once by outputNameFor.
Plan planOf(platform::InputName input, OutputName output, const Request& request);
Plan planOf(platform::InputName input, const Request& request);

// Opens the input and begins its output as planned; the dry run's result is final.
BegunOutput beginPlanned(const Plan& plan, HeldFolders& folders);

// An input of a batch that is its plan alone: begun as planned, its result kept. Inputs that
// share the input's or the output's name, in any letter case, wait for each other.
class PlannedInput : public BatchInput {
  public:
    explicit PlannedInput(Plan plan);

    std::optional<BegunOutput> begin(HeldFolders& folders) override;
    void settle(const ConversionResult& result) override { m_result = result; }

    const Plan& plan() const { return m_plan; }
    const ConversionResult& result() const { return m_result; }

  private:
    Plan m_plan;
    ConversionResult m_result;
};

}  // namespace kestrin
