// Menu entry 2: no prompt; the check-in loop every 24 hours until Ctrl+C.
#include "app/menu.h"
#include "points/checkin.h"

namespace tarnwick {

void run_checkin_entry() { loop_daily_checkins(24.0); }

}  // namespace tarnwick
