/*
 * A chained builder: setConsoleOption and setMain store settings and return the runner, and run
 * checks that a main function was given before calling it.
 */
#include "console/experiment_runner.h"

#include "console/variable_registry.h"
#include "core/exception.h"

#include <typeinfo>

namespace Lumidraft {

ExperimentRunner& ExperimentRunner::setConsoleOption(int option)
{
    consoleOption = option;
    return *this;
}

ExperimentRunner& ExperimentRunner::setMain(MainFunction function)
{
    main = function;
    return *this;
}

void ExperimentRunner::run()
{
    if (!main)
        throw Exception(typeid(ExperimentRunner), "ARGUMENT ERROR", "No experiment main function is set.");
    // Only option 0 switches the console on before main runs.
    if (consoleOption == 0)
        setConsoleVisible(true);
    main();
}

} // namespace Lumidraft
