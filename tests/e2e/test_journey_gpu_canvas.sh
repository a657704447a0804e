#!/bin/bash
# Journey: the full-screen evening on a 1920 x 1080 television (test_journey_full_hd.sh)
# with the GPU canvas forced, here on Mesa's llvmpipe: the same screens, the same
# checks, and the log names the GPU canvas.
export MELORICA_CANVAS=gpu
# llvmpipe draws each of the NEXT card's 1920 x 1080 frames on the CPU: on two busy cores
# the card takes over 40 s.
E2E_CARD_SECONDS=100
source "$(dirname "$0")/test_journey_full_hd.sh"
