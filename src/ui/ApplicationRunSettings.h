#pragma once

#include "delivery/RunSettings.h"

namespace qvl {

class DeliveryRun;
class Main;

// The settings a delivery run starts with, from the application's values.
[[nodiscard]] RunSettings applicationRunSettings(const Main &main);

// Lets `run` take its settings from the application at every start, and
// keeps in the application's preferences what a run writes back to them
// (the delivery number, the resume choices of the unsent-recipients alert).
void bindRunToApplication(DeliveryRun &run, Main &main);

} // namespace qvl
