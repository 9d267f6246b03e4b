/*
 * Rethrows a failure as a RunDestinationError, letting CancelledError and exceptions not derived
 * from std::exception through unchanged; the pointer must not be null.
 */
#include "BuildPipeline/Run/RunDestinationFailures.h"

#include "Simulator/Models/SimulatorHostError.h"

namespace vorlix {

void rethrowAsRunDestinationFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SimulatorHostError& error) {
        throw RunDestinationError(error);
    } catch (const RunDestinationError&) {
        // Caught ahead of its base Error, whose handler would flatten the case to genericError.
        throw;
    } catch (const CancelledError&) {
        throw;
    } catch (const Error& error) {
        throw RunDestinationError::genericError(error.displayDescription());
    } catch (const std::exception& error) {
        throw RunDestinationError::genericError(error.what());
    }
}

} // namespace vorlix
