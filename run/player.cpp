// The run-script player. Frame N is the N-th flip of the current canvas; its events join the
// script backend's queue when that flip returns (so the experiment's next query sees them) and
// its captures read what that flip presented: the script backend draws into a single buffer, so
// after the swap the back buffer holds the presented picture.
#include "run/player.h"

#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "core/exception.h"
#include "geometry/rectangle.h"
#include "image/image.h"
#include "platform/script/script_backend.h"
#include "run/capture_file.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace Lumidraft::run {

namespace {

platform::Message keyMessage(bool down, unsigned vk)
{
    return {down ? platform::msg::keyDown : platform::msg::keyUp, vk, 0};
}

platform::Message buttonMessage(bool down, int button)
{
    namespace msg = platform::msg;
    static constexpr unsigned downIds[3] = {msg::lButtonDown, msg::rButtonDown, msg::mButtonDown};
    static constexpr unsigned upIds[3] = {msg::lButtonUp, msg::rButtonUp, msg::mButtonUp};
    return {down ? downIds[button] : upIds[button], 0, 0};
}

} // namespace

Player::Player(const RunScript& script, platform::ScriptBackend& machine)
    : FlipHook(detail::FlipPhase::drive), script_(script), machine_(machine)
{
    detail::addFlipHook(*this);
    const long double frequency = static_cast<long double>(machine.frequency());
    const auto& all = script.instructions;
    for (std::size_t i = 0; i < all.size(); ++i) {
        dueTicks_.push_back(all[i].when == Instruction::atTime
                                ? static_cast<std::int64_t>(std::llround(all[i].seconds * frequency))
                                : 0);
        const bool stall = all[i].action.kind == Action::stall; // at a frame or every K frames only
        switch (all[i].when) {
        case Instruction::atFrame: (stall ? stallAt_ : atFrame_).push_back(i); break;
        case Instruction::atTime: atTime_.push_back(i); break;
        case Instruction::everyFrames: (stall ? stallEvery_ : everyFrames_).push_back(i); break;
        }
    }
    std::stable_sort(atFrame_.begin(), atFrame_.end(),
                     [&](std::size_t a, std::size_t b) { return all[a].frame < all[b].frame; });
    std::stable_sort(stallAt_.begin(), stallAt_.end(),
                     [&](std::size_t a, std::size_t b) { return all[a].frame < all[b].frame; });
    std::stable_sort(atTime_.begin(), atTime_.end(),
                     [&](std::size_t a, std::size_t b) { return dueTicks_[a] < dueTicks_[b]; });
    due_.reserve(64);
}

void Player::schedule(std::int64_t frame, std::int64_t pump, const platform::Message& message)
{
    if (frame == frame_)
        scheduleNow(pump, message);
    else
        later_.emplace(frame, message);
}

void Player::scheduleNow(std::int64_t pump, const platform::Message& message)
{
    machine_.scheduleMessage(pumpBase_ + static_cast<std::uint64_t>(pump), message);
}

Player::~Player() { detail::removeFlipHook(*this); }

void Player::afterFlip(Canvas& canvas)
{
    const bool opening = ActiveCanvas::currentCanvas() != &canvas;
    if (opening && opened_) {
        // The opening's later flips: the canvas has opened when the last of them is presented.
        // Flips of another canvas after that are not the run's frames.
        if (frame_ == 0)
            openedAt_ = machine_.lastShown();
        return;
    }
    // Whatever the last frame scheduled for pumps that never came, comes at the next pump.
    machine_.bringScheduledForward();
    pumpBase_ = machine_.peekCalls();
    if (opening) {
        opened_ = true;
        openedAt_ = machine_.lastShown();
    } else {
        ++frame_;
        missed_ += canvas.missedFrames();
    }

    auto [first, last] = later_.equal_range(frame_);
    for (auto it = first; it != last; ++it)
        scheduleNow(1, it->second);
    later_.erase(first, last);

    // The instructions due now, from the queues kept in order of their frame or time, performed in
    // the script's order: a frame costs what it performs, not the length of the script.
    due_.clear();
    while (nextAtFrame_ < atFrame_.size() && script_.instructions[atFrame_[nextAtFrame_]].frame <= frame_) {
        if (script_.instructions[atFrame_[nextAtFrame_]].frame == frame_)
            due_.push_back(atFrame_[nextAtFrame_]);
        ++nextAtFrame_;
    }
    // Time and periods count presented frames only; frame 0 presents nothing. Virtual time runs
    // from the opening's last frame on the screen to this one's.
    if (frame_ > 0) {
        const std::int64_t now = machine_.lastShown() - openedAt_;
        while (nextAtTime_ < atTime_.size() && now >= dueTicks_[atTime_[nextAtTime_]])
            due_.push_back(atTime_[nextAtTime_++]);
        for (const std::size_t i : everyFrames_)
            if (frame_ % script_.instructions[i].frame == 0)
                due_.push_back(i);
    }
    std::sort(due_.begin(), due_.end());
    for (const std::size_t i : due_)
        perform(script_.instructions[i], canvas);
    // The next frame's drawing starts now; the first frame's once the canvas has opened.
    if (!opening)
        stallBefore(frame_ + 1, canvas);

    if (script_.endFrame && frame_ >= *script_.endFrame)
        throw platform::ScriptedExit{3};
}

void Player::opened(Canvas& canvas)
{
    if (ActiveCanvas::currentCanvas() != &canvas || frame_ != 0 || firstFrameStalled_)
        return;
    firstFrameStalled_ = true;
    stallBefore(1, canvas);
}

// The stalls of a frame's drawing, in the script's order.
void Player::stallBefore(std::int64_t frame, Canvas& canvas)
{
    due_.clear();
    while (nextStall_ < stallAt_.size() && script_.instructions[stallAt_[nextStall_]].frame <= frame) {
        if (script_.instructions[stallAt_[nextStall_]].frame == frame)
            due_.push_back(stallAt_[nextStall_]);
        ++nextStall_;
    }
    for (const std::size_t i : stallEvery_)
        if (frame % script_.instructions[i].frame == 0)
            due_.push_back(i);
    std::sort(due_.begin(), due_.end());
    for (const std::size_t i : due_)
        perform(script_.instructions[i], canvas);
}

void Player::perform(const Instruction& instruction, Canvas& canvas)
{
    const Action& action = instruction.action;
    const std::int64_t pump = instruction.when == Instruction::atFrame ? instruction.pump : 1;
    switch (action.kind) {
    case Action::press:
        schedule(frame_, pump, keyMessage(true, action.key));
        schedule(frame_ + 1, 1, keyMessage(false, action.key));
        break;
    case Action::click:
        schedule(frame_, pump, buttonMessage(true, action.button));
        schedule(frame_ + 1, 1, buttonMessage(false, action.button));
        break;
    case Action::down:
    case Action::up: {
        const bool down = action.kind == Action::down;
        schedule(frame_, pump, action.button >= 0 ? buttonMessage(down, action.button) : keyMessage(down, action.key));
        break;
    }
    case Action::move:
        machine_.scheduleCursorMove(pumpBase_ + static_cast<std::uint64_t>(pump), action.x, action.y);
        break;
    case Action::stall:
        machine_.advanceCounter(
            static_cast<std::int64_t>(std::llround(action.ms * static_cast<double>(machine_.frequency()) / 1000.0)));
        break;
    case Action::capture: {
        Image picture;
        Rectangle whole;
        whole.set(0.0, 0.0, canvas.getWidth() - 1.0, canvas.getHeight() - 1.0);
        canvas.capture(picture, whole);
        saveCapture(picture, capturePath(action.path, frame_));
        ++captured_;
        break;
    }
    }
}

} // namespace Lumidraft::run
