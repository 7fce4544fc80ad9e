// The handlers of the built-in functions. Each takes the slot of an
// application node whose operands are evaluated (for '$') and returns
// CALL_FAILED or CALL_DONE.
#pragma once

#include <cstdio>

#include "builtins/state.h"
#include "store/store.h"

using BuiltinHandler = int (*)(Node** slot);

// Replaces the application by its argument (right-succeeded merge).
void passThrough(Node** slot);

struct StoreCensus;
// Counts the blocks alc$ has handed out and fre$ has not taken back, for the
// census of the store.
void censusReservedBlocks(StoreCensus* census);

int builtinAlc(Node** slot);
int builtinFre(Node** slot);
int builtinPee(Node** slot);
int builtinPok(Node** slot);
int builtinFnc(Node** slot);
int builtinAsc(Node** slot);
int builtinChr(Node** slot);
int builtinStr(Node** slot);
int builtinUpp(Node** slot);
int builtinLow(Node** slot);
int builtinSim(Node** slot);
int builtinDiv(Node** slot);
int builtinMod(Node** slot);
int builtinDen(Node** slot);
int builtinSign(Node** slot);
int builtinClk(Node** slot);
int builtinSys(Node** slot);
int builtinRen(Node** slot);
int builtinSwi(Node** slot);
int builtinTbl(Node** slot);
int builtinMem(Node** slot);
int builtinNew(Node** slot);
int builtinDbg(Node** slot);
int builtinBez(Node** slot);
int builtinGet(Node** slot);
int builtinPut(Node** slot);
int builtinLst(Node** slot);
int builtinFil(Node** slot);
