#pragma once
// Hands work from any thread to the GTK main thread, without waiting for it.
#include <functional>

namespace kovra::shell {

void post_to_main(std::function<void()> task);

}  // namespace kovra::shell
