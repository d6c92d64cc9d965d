// One message over a SOCK_SEQPACKET socket, with a descriptor beside it
// (SCM_RIGHTS): the pseudo-terminal to the helper, a picture's file back.
#pragma once

#include <sys/types.h>

#include <string>

namespace qv::lab {

// Sends the message, with fd when fd >= 0; false when it did not go whole.
bool send_message(int socket, const std::string& message, int fd = -1);

// Receives one message into buf (-1 on an error or a message cut short,
// 0 at the end), with the descriptor that came with it in fd (-1: none;
// any more are closed), closed on exec. flags as recvmsg's (MSG_DONTWAIT).
ssize_t receive_message(int socket, char* buf, size_t size, int& fd, int flags = 0);

}  // namespace qv::lab
