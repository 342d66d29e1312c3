#include "frontend/metrics_front_end.h"

int main(int argc, char** argv) {
  return kvx::metrics_main(argc, argv);
}
