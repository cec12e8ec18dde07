#include "app/entry.h"

#include "app/launch.h"
#include "app/startup.h"
#include "canvas/active_canvas.h"
#include "core/environment.h"
#include "core/exception.h"
#include "platform/application_properties.h"
#include "platform/backend.h"
#include "platform/input.h"
#include "platform/script/script_backend.h"
#include "run/session.h"

#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Lumidraft {

namespace {

constexpr const char* caption = "Lumidraft Notification";
constexpr int showDefault = 10; // SW_SHOWDEFAULT: as the starting program asked

EntryArguments fromCommandLine(int argc, char** argv, std::string& commandLine)
{
    commandLine.clear();
    for (int i = 1; i < argc && argv; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i] ? argv[i] : "";
    }
    EntryArguments arguments;
    arguments.commandLine = commandLine.c_str();
    arguments.showCommand = showDefault;
    return arguments;
}

// --participant NAME, --participant=NAME, and the same for --session; every other word is left
// alone (the program takes no other command line).
void readIdentity(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::istringstream in(commandLine);
    for (std::string word; in >> word;)
        words.push_back(word);
    std::string participantGiven, sessionGiven;
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (auto [option, value] : {std::pair<const char*, std::string*>{"--participant", &participantGiven},
                                     std::pair<const char*, std::string*>{"--session", &sessionGiven}}) {
            const std::string name = option;
            if (words[i] == name && i + 1 < words.size())
                *value = words[++i];
            else if (words[i].rfind(name + "=", 0) == 0)
                *value = words[i].substr(name.size() + 1);
        }
    }
    detail::setCommandLineIdentity(participantGiven, sessionGiven);
}

void recordArguments(const EntryArguments& arguments)
{
    APIApplicationProperties& application = applicationProperties();
    application.instance = arguments.instance;
    application.previousInstance = arguments.previousInstance;
    application.commandLine = arguments.commandLine ? arguments.commandLine : "";
    application.showCommand = arguments.showCommand;
    application.windowClassName = APIApplicationProperties::defaultWindowClassName;
}

} // namespace

void showNotification(const char* text)
{
    try {
        platform::backend().messageBox(text, caption);
    } catch (...) {
        // The backend itself is what failed (e.g. an unknown LUMIDRAFT_BACKEND): stderr is left.
        std::cerr << '[' << caption << "] " << text << std::endl;
    }
}

int programMain(int argc, char** argv)
{
    std::string commandLine;
    return programMain(fromCommandLine(argc, argv, commandLine));
}

int programMain(const EntryArguments& arguments)
{
    readIdentity(arguments.commandLine ? arguments.commandLine : "");
    if (const std::string problem = environmentProblem(); !problem.empty()) {
        std::cerr << "Lumidraft: " << problem << '\n';
        return run::refusedStatus;
    }
    run::Session session;
    if (!session.start(run::readEnvironment()))
        return run::refusedStatus;
    int status = 0;
    try {
        recordArguments(arguments);
        platform::backend().setNormalPriority();
        initializeFramework();
        session.afterStartup();
        launch();
    } catch (const Exception& caught) {
        const Exception e = caught; // by value: the handler works on its own copy
        // An input error leaves the full-screen window up; take it down before the box. The
        // reference is null once that canvas is gone, so a destroyed canvas is never touched.
        if (e.raisingClass() == typeid(APIInputProperties)) {
            if (Canvas* current = ActiveCanvas::currentCanvas())
                current->dispose();
        }
        showNotification(e.displayText().c_str());
        status = 1;
    } catch (const char* text) {
        showNotification(text);
        status = 1;
    } catch (const platform::ScriptedExit& exit) {
        // The script backend's process exit: a scripted run reports it; otherwise the caller's.
        if (!session.scripted())
            throw;
        status = exit.code;
    }
    return session.finish(status);
}

} // namespace Lumidraft
