#pragma once

#include <windows.h>

enum class AdapterDiscovery { Dxgi, Gdi };

// Points the module's imports for adapter discovery, and its loading of "gdi32.dll", at the simulator.
void ConnectToSimulator(HMODULE module, AdapterDiscovery discovery);
