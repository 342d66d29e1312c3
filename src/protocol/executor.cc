#include "protocol/executor.h"

#include <memory>

#include "channel/device_channel.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/frame.h"
#include "protocol/operation_table.h"
#include "protocol/transaction.h"

namespace kvx {

TransferState& transfer_state() {
  // Made when a thread first sends or converts an image: not every thread carries its size.
  static thread_local std::unique_ptr<TransferState> state = std::make_unique<TransferState>();
  return *state;
}

OutcomeState& outcome_state() {
  static thread_local OutcomeState state;
  return state;
}

ExecutorState& executor_state() {
  static thread_local ExecutorState state;
  return state;
}

namespace {

CommandOperation operation_for(uint32_t index) {
  if (index >= kCommandCount) return nullptr;
  const OperationRow& row = kOperationRows[index];
  return row.source == OperationSource::kInstalled ? executor_state().installed[index]
                                                   : row.operation;
}

// The frame the command transaction would build, exchanged without any printing of our own.
int32_t silent_query(uint32_t handle, uint32_t index, Frame& response) {
  Frame request{};
  if (!build_request_frame(index, {}, request)) return -1;
  const CommandDescriptor& d = command_descriptor(index);
  const uint16_t default_delay = 0;
  if (drv_read_write(handle, kFrameBytes, request.data(), d.response_length, response.data(),
                     &default_delay) < 0) {
    return -1;
  }
  if (load_be16(response, kRspEcho) != d.checksum) return -2;
  if (load_be32(response, kRspStatus) != 0) return -3;
  return 0;
}

}  // namespace

void install_operation(uint32_t index, CommandOperation operation) {
  if (index < kCommandCount && kOperationRows[index].source == OperationSource::kInstalled) {
    executor_state().installed[index] = operation;
  }
}

bool operation_available(uint32_t index) {
  return operation_for(index) != nullptr;
}

int32_t execute_command(uint32_t handle, uint32_t index, const uint8_t* parameters, uint32_t count,
                        uint32_t* handle_slot, TargetDescriptor* target) {
  outcome_state().reset();
  const char* name = index < kCommandCount ? command_descriptor(index).name : "";
  console_printf("=====current required cmd(%d) %s=====\n", static_cast<int>(index), name);
  const CommandOperation operation = operation_for(index);
  if (operation == nullptr) return -1;
  return operation(handle, index, parameters, count, handle_slot, target);
}

int32_t query_device_id(uint32_t handle, uint32_t& device_id) {
  Frame response{};
  const int32_t rc = silent_query(handle, kDeviceId, response);
  if (rc == 0) device_id = load_be32(response, kRspPayload);
  return rc;
}

int32_t query_firmware_version(uint32_t handle, uint32_t& version) {
  Frame response{};
  const int32_t rc = silent_query(handle, kFwVersion, response);
  if (rc == 0) {
    version = (uint32_t{response[kRspPayload]} << 16) | (uint32_t{response[kRspPayload + 1]} << 8) |
              response[kRspPayload + 2];
  }
  return rc;
}

}  // namespace kvx
