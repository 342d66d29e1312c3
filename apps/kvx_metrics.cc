/*
 * Runs the metrics tool by handing a fresh console and the arguments to metrics_main.
 */
#include "frontend/metrics_front_end.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  kvx::Console console;
  return kvx::metrics_main(console, argc, argv);
}
