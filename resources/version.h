#pragma once
// The product version, shared by the version resources of all three programs.
#define TESSARINE_VERSION_MAJOR 1
#define TESSARINE_VERSION_MINOR 0
#define TESSARINE_VERSION_PATCH 0
#define TESSARINE_VERSION_BUILD 1
#define TESSARINE_VERSION_RC 1, 0, 0, 1
#define TESSARINE_VERSION_STR "1.0.0.1"
