#include "machine/video/bios_keyboard.h"

namespace machine {

bool BiosKeyboard::push_keystroke(std::uint16_t keystroke) {
    if (count_ == buffer_.size()) return false;
    buffer_[(head_ + count_) % buffer_.size()] = keystroke;
    ++count_;
    return true;
}

std::uint16_t BiosKeyboard::take() {
    const std::uint16_t keystroke = buffer_[head_];
    head_ = (head_ + 1) % buffer_.size();
    --count_;
    return keystroke;
}

void BiosKeyboard::call(Registers& regs) {
    const std::uint8_t function = regs.ax >> 8;
    if (machine_ && function >= 0x10 && function <= 0x12)
        machine_->host_turn(HostTurn::key_check, machine_->now());
    switch (function) {
    case 0x10:
        if (count_ == 0 && machine_) machine_->host_turn(HostTurn::key_wait, machine_->now());
        regs.ax = count_ == 0 ? KEYSTROKE_ESC : take();
        break;
    case 0x11:
        regs.zero_flag = count_ == 0;
        if (count_ != 0) regs.ax = buffer_[head_];
        break;
    case 0x12: regs.ax = shift_status; break;
    default: break;
    }
}

} // namespace machine
