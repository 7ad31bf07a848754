#pragma once

#include "WindowSeams.h"

#include <vector>

// The window's pointer as a command sets it: every change, in order.
class FakeBusyPointer : public numbrel::BusyPointer {
public:
    std::vector<bool> changes;
    void setBusyPointer(bool busy) override { changes.push_back(busy); }
};
