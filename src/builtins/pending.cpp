// Built-ins not yet built: each fails, as an unknown application would.
#include "builtins/builtins.h"
#include "eval/eval.h"

#define PENDING(name) \
    int name(Node**) { return CALL_FAILED; }
PENDING(builtinAlc)
PENDING(builtinFre)
PENDING(builtinPee)
PENDING(builtinPok)
PENDING(builtinFnc)
PENDING(builtinAsc)
PENDING(builtinChr)
PENDING(builtinStr)
PENDING(builtinDiv)
PENDING(builtinMod)
PENDING(builtinDen)
PENDING(builtinClk)
PENDING(builtinSys)
PENDING(builtinRen)
PENDING(builtinSwi)
PENDING(builtinTbl)
PENDING(builtinMem)
PENDING(builtinNew)
PENDING(builtinDbg)
PENDING(builtinBez)
PENDING(builtinLst)
PENDING(builtinFil)

const MethodEntry* builtinClassMethods(const char*) { return nullptr; }
