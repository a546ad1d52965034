// Hooks on the socket library: outgoing IPv4 connections and listening sockets ask their network events.
#include <winsock2.h>
#include <windows.h>

#include "Asking.h"
#include "HookTargets.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

constexpr int kSocketError = -1;
constexpr int kIpv4AddressLength = 16;  // sizeof(sockaddr_in)

using ConnectFn = int(WSAAPI*)(SOCKET, const sockaddr*, int);
using ListenFn = int(WSAAPI*)(SOCKET, int);

ConnectFn TrueConnect = nullptr;
ListenFn TrueListen = nullptr;

// The port in host order. Swapped here rather than by the socket library's ntohs: the library does
// not import ws2_32 (a process that never uses sockets must not pay for loading it), and the
// socket library may be loaded only after start-up.
u_short PortOf(const sockaddr_in& address) {
  const auto port = static_cast<u_short>(address.sin_port);
  return static_cast<u_short>((port >> 8) | (port << 8));
}

// Mail servers, web servers and anything else: what an outgoing connection would be used for.
uint32_t ConnectEvent(u_short port) {
  if (port == 25) return ID_WORM;
  if (port == 80) return ID_DOWNLOADER;
  return ID_SPYWARE;
}

int WSAAPI DetourConnect(SOCKET socket, const sockaddr* address, int length) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (length == kIpv4AddressLength && address != nullptr &&
      !IsBadReadPtr(address, kIpv4AddressLength)) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    // No socket error code is set for a denial: the caller sees only the failed call.
    if (!AskEvent(ConnectEvent(PortOf(*ipv4)))) return kSocketError;
  }
  return TrueConnect(socket, address, length);
}

int WSAAPI DetourListen(SOCKET socket, int backlog) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_BACKDOOR)) return kSocketError;
  return TrueListen(socket, backlog);
}

}  // namespace

void AddNetworkHooks(HookPlan& plan, bool) noexcept {
  AddHook(plan, L"ws2_32.dll", "connect", &DetourConnect, TrueConnect);
  AddHook(plan, L"ws2_32.dll", "listen", &DetourListen, TrueListen);
}

}  // namespace dw::hook
