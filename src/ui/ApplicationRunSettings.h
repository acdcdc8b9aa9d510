#pragma once

#include "delivery/RunSettings.h"

#include <functional>

namespace qvl {

class DeliveryRun;
class Main;

// The settings a delivery run starts with, from the application's values.
[[nodiscard]] RunSettings applicationRunSettings(const Main &main);

// Lets `run` take its settings from the application at every start, with
// what `fromWindow` adds of its window's own state then (the body as its
// editor holds it), and keeps in the application's preferences what a run
// writes back to them (the delivery number, the resume choices of the
// unsent-recipients alert).
void bindRunToApplication(DeliveryRun &run, Main &main,
                          std::function<void(RunSettings &)> fromWindow = {});

} // namespace qvl
