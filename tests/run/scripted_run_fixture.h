// A scripted run as the entry point makes one: a run script written to the test's own folder, the
// Session started on it, and the canvas opened on the scripted machine. Ended and forgotten after
// each test.
#pragma once

#include "canvas/active_canvas_internal.h"
#include "canvas/canvas.h"
#include "platform/backend.h"
#include "platform/input.h"
#include "platform/script/script_backend.h"
#include "run/session.h"
#include "support/temp_folder.h"
#include "timing/clock.h"
#include "timing/clock_internal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace Lumidraft::testing {

class ScriptedRunTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        canvas.reset();
        session.reset();
        ActiveCanvas::detail::forgetCurrentCanvas();
        initializeInput();
        platform::useBackend(nullptr);
    }

    // Starts a scripted run of the text and opens the canvas, as the entry point and launcher do.
    void start(const std::string& text)
    {
        std::ofstream(path) << text;
        session = std::make_unique<run::Session>();
        ASSERT_TRUE(session->start({"script", path, ""}));
        machine = dynamic_cast<platform::ScriptBackend*>(&platform::backend());
        ASSERT_NE(machine, nullptr);
        Lumidraft::detail::forgetCounterFrequency();
        Clock::initializeFrequency();
        ActiveCanvas::detail::forgetCurrentCanvas();
        initializeInput();
        canvas = std::make_unique<Canvas>(0);
    }
    void flips(int count)
    {
        for (int i = 0; i < count; ++i)
            canvas->flip();
    }

    // A folder of the test's own: the same case runs at once in its own program and in the
    // all-in-one program, and a shared file let one run read the other's script.
    TempFolder folder;
    std::string path = folder / "run.txt";
    std::unique_ptr<run::Session> session;
    std::unique_ptr<Canvas> canvas;
    platform::ScriptBackend* machine = nullptr;
};

} // namespace Lumidraft::testing
