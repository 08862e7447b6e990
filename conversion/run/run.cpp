/*
 * Turns the exceptions that end a conversion into the status of its outcome, so that callers get a
 * result to look at. A body that gets no output from OpenChosenOutput should just return: the
 * outcome says Cancelled by then, and RunConversion passes it on unchanged.
 */
#include "run/run.h"

#include "app/messages.h"
#include "io/conversion_error.h"

#include <exception>

namespace trallix {

std::filesystem::path ShownSource(const InputSource& source)
{
    const auto* path = std::get_if<std::filesystem::path>(&source);
    return path != nullptr ? *path : platform::PathFromUtf8(Translate("standard input"));
}

ConversionOutcome RunConversion(const InputSource& source, RunServices& services,
                                const std::function<void(ConversionOutcome&)>& body)
{
    // Lives outside the try, so warnings the body added before it threw are still returned.
    ConversionOutcome outcome;
    try {
        // A body that returns without setting a status leaves the default, Failed, and no notice
        // is shown.
        body(outcome);
        return outcome;
    } catch (const ConversionStopped&) {
        // No notice here: the stop was asked for through the progress callback.
        outcome.status = ConversionOutcome::Status::Stopped;
        return outcome;
    } catch (const std::exception& error) {  // a ConversionError, or running out of memory
        outcome.reason = FailureReason(error);
    }
    outcome.status = ConversionOutcome::Status::Failed;
    services.ShowNotice(kCriticalFailureMessage, ShownSource(source), Describe(outcome.reason));
    return outcome;
}

std::optional<OutputFile> OpenChosenOutput(RunServices& services,
                                           const std::optional<platform::FileIdentity>& input,
                                           ConversionOutcome& outcome)
{
    const std::optional<OutputTarget> target = services.AskOutputPath();
    if (!target) {
        outcome.status = ConversionOutcome::Status::Cancelled;
        return std::nullopt;
    }
    const auto* path = std::get_if<std::filesystem::path>(&*target);
    return path != nullptr ? OutputFile(*path, input, services.ExistingOutput())
                           : OutputFile::StandardOutput(input);
}

}  // namespace trallix
