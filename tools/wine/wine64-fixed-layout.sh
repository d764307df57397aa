#!/bin/sh
# Wine's 64-bit loader, run with the address space laid out without randomisation.
#
# The loader is linked at a fixed address (0x7d000000) and comes here without Wine's preloader, which would
# reserve the low addresses Windows programs need before anything else is mapped. The kernel places the loader's
# heap at a random place up to 1 GiB after it, so now and then the heap lies where Wine must map the shared user
# data (0x7ffe0000): the process then dies before its main ("failed to map the shared user data: c0000018") with
# exit code 1, about once in a thousand starts. Without randomisation the heap follows the loader, far from it.
# The setting is inherited, so the programs Wine starts from this one are laid out the same way.
exec setarch "$(uname -m)" -R "$TESSARINE_WINE64_LOADER" "$@"
