#pragma once
// A global operator new that counts its calls, for the whole test binary. It
// lives in a unit of its own so that no delete expression sees it inline.
long newCallCount();
