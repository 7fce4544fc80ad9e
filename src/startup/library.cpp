// The library and the main script, written in the language itself.
// The library is in the internal lexical form: 0x7F before a letter makes
// a private name (a character of code 128-255), 0x8A is a literal newline.
// The main script is in the reader's form: it is read like typed input.
#include "startup/startup.h"

#include "builtins/factor_search.h"

// The library text keeps its own layout, one numbered fragment a line.
// clang-format off
const char* const libraryScript[] = {
    "(cat=((\177w,\177n,\177o,\177l,\177c,\177d,\177p).!arg:((?\177w,",  // 1
    "(?\177n,?\177o)|?\177n&():?\177o)|?\177w&():?\177n:?\177o)&(\177l=(.",  // 2
    "!arg:%?\177c ?arg&!\177c:((?\177d.?)|?\177d)&()'(? (`=()$\177d|(()$\177d.?",  // 3
    ")) ?):?\177p&(!\177w:!\177p&~$(!\177n:!\177p)&!\177c|()) \177l$!arg|()))&(",  // 4
    "():!\177w:!\177n|(():!\177w&mem$():?\177w|())&\177l)$(mem$!\177o))),",  // 5
    "(out=(.put$!arg:?arg&put$\212&!arg)),",  // 6
    "(flt=((e,d,m,s,f).!arg:(~0:?arg,~<0:?d)&(-1*!arg:>0:?arg&-1|1):?s&",  // 7
    "10\016!arg:(#?e&1:?m|?e+10\016?m)&div$(!m+1/2*(1/10^!d:?d),!d):?m&(!m*!d:~<10&!m*1/10:?m&1+!e:?e|)&get$(!m,MEM,VAP):",  // 8
    "`%?f ?m&str$(!s*!f (!d:~1&\254|) !m \252\261\260\305 !e))),",  // 9
    "(\177a=((\177j,\177g,\177h,\177i).!arg:?\177l^(?\177j+?\177g*",  // 10
    "!\177l\016?\177h*?\177i+?arg)&!\177l^(!\177j+!arg)*!\177h^(!\177g*!\177i))),",  // 11
    "(\177e=((\177j,\177g).!arg:?\177j+?#\177g*i*pi+?arg&1:?\177l",  // 12
    "&!\177j+(mod$(1+!\177g,2)+-1)*i*pi+!arg)),",  // 13
    "(\177c=(.1+!arg:?arg&1:?\177l&-1+!arg)),",  // 14
    "(\177f=(\177j.!arg:?\177j+?#\177l*i*pi+?arg&i^(2*!\177l):",  // 15
    "?\177l&!\177j+!arg)),",  // 16
    "(\177b=(!\177l:(<-1|~<1)&\177e|(-1|1/2|-1/2)&\177f):?\177l),",  // 17
    "(\177d=((\177j,\177g,\177h).!arg:?\177l\016(?\177j*!\177l^?\177g*",  // 18
    "?\177h)&!\177l\016(!\177j*!\177h)+!\177g)),",  // 19
    "(\177pow=((\177b,\177c,\177d,\177l,\177s,\177f).!arg:(%?\177b+",  // 20
    "%?\177c)^(~/#>1:?\177d)&1:?\177f&(\177s=!\177d:1&0|(!\177f*!\177d*(1+!\177l:?\177l)^",  // 21
    "-1:?\177f)*!\177b^!\177l*\177pow$(!\177c^(-1+!\177d:?\177d))+!\177s)&!\177b",  // 22
    "^!\177d+!\177c^!\177d+!\177s|!arg)),",  // 23
    "(tay=((\177u,\177n,\177x,\177k,\177m,\177s,\177R).",  // 24
    "(\177R=!\177m:!\177n&!\177s|!\177s+(sub$(!\177x\017!\177u:?\177u.!\177x.0))*((!\177k*(!\177m+1:?\177m))",  // 25
    ":?\177k)^-1*!\177x^!\177m:?\177s&!\177R)&",  // 26
    "!arg:(?\177u,?\177x,?\177n)&(\177k=1)&(\177m=0)&((sub$(!\177u.!\177x.0)):?\177s)&!\177R)),",  // 27
    "(ego=(\177r.sub$(sub$(!arg.(sin.?\177r).'sin$!\177r).(cos.?\177r).'cos$!\177r))),",  // 28
    "(goe=((\177h,\177s).sub$(!arg.'(e^?\177h).",  // 29
    "'(-1*(sgn$(-1+i*!\177h+1:?\177h):?\177s)*i*(sin.-1+!\177s*!\177h+1:?\177s)+(cos.!\177s))))),",  // 30
    "(sin=(.i*(-1/2*e^(i*!arg)+1/2*e^(-i*!arg)))),",  // 31
    "(cos=(.1/2*(e^(i*!arg)+e^(-i*!arg)))),",  // 32
    "(sgn=(\177s.\177sgn$!arg:?\177s&(!\177s:(?\177s.?)&!\177s|`(~!arg))|",  // 33
    "!arg:?#%arg*%+?&sgn$!arg|!arg:<0&-1|1)),",  // 33
    "(abs=(\177m.\177sgn$!arg:?\177m&(!\177m:(?.?\177m)&!\177m|`(~!arg))|sgn$!arg*!arg)),",  // 34
    "(sub=((\177t,\177x,\177v,\177F).(\177F=((\177l,\177r).!arg:(?arg.)&(",  // 35
    "(!arg.):(!\177x.)&(!\177v:(?=?arg)&\177F$(!arg.)|(!\177v.))|",  // 36
    "(!arg.):((?=?).)&((!arg.):((()=?\177r).)&\177F$(!\177r.)|(!arg.))|",  // 36
    "(!arg.):(%?\177l_%?\177r.)&\177F$(!\177l.):(?\177l.)&\177F$(!\177r.):(?\177r.)&",  // 36
    "(!arg.):(?_?.)&'(($\177l)_($\177r)):(=?arg)&(!arg.)|(!arg.))))&!arg:(",  // 37
    "(?\177t.?\177x.?\177v)|out$str$(UseDotInSub !arg)&get'&`~)&\177F$(!\177t.):(?\177t.)&!\177t)),",  // 38
    // 39: fct. Its locals are private names, so that objects in its
    // argument see the caller's variables and not fct's own; b, f and Z
    // are y, z and Y with the high bit set (b and f name the exponential
    // rule's helpers, Z the built-in). Its local Z asks the native search
    // first (the private built-in \177Z); that fails with a fence when the
    // pattern would find nothing, and without one for a list it leaves to
    // the pattern.
    "(fct=((\177m,\177w,\177y,\177Y,\177z,\177T,\177v,\177X,\177B,\177N,\177n,\177k).(\177k=(\177p.!arg:%?\177p+?arg&!\177s*!\177p+\177k$!arg|!arg))&(\177z=((\177l,\177r,\177S).!arg:(?arg,?\177S)&\177Y$(\177v$(\177m$!arg:?arg:%+%))|!arg:%?\177l*%?\177r&\177z$(!\177l,!\177S)*\177z$(!\177r,!\177S)|!arg:%?\177l^%?\177r&\177z$(!\177l,!\177S)^\177z$(!\177r,!\177S)|!arg))&(\177y=(\177U.!arg:%?\177U %?arg&!\177U+\177y$!arg|!arg))&(\177v=(\177U.!arg:%?\177U+%?arg&!\177U \177v$!arg|!arg))&(\177m=((\177l,\177r).!arg:%+%:?+?*(?^(#<0*?):?\177l)*?+?&!\177l*\177m$(1+!\177l^(-1*+-1)*(1+!\177l^*!arg+-1)+-1)|\177w$!arg))&(\177w=((\177l,\177r).!arg:#%?\177l*?+%&!\177l*\177w$(1+!\177l^-1*!arg+-1)|!arg))&(\177Y=((\177C,\177E,\177G,\177H,\177O,\177P,\177p,\177s,\177q,\177r,\177x,\177t,\177u,\177X,\177Q,\177R).\177Z$!arg|!arg:"
    "((|1):?\177E) %?\177G ?\177H %?`\177O (?\177P&\177y$!\177G:?\177p*(?\177x^?\177t|~#%?`\177x&1:?\177t)*(?\177q&!\177O:?\177s*(!\177x^?\177u|`!\177x&1:?\177u)*(?\177r&(" FCT_MERGED_LIST ":?\177C:(% %&`~|?)|\177Y$!\177C:?\177C|!\177S:0&\177y$!\177C:?\177C))))&!\177C))&(\177T=!\177x^!\177u*\177z$(!\177p*!\177x^(!\177t+-1*!\177u)*!\177q+!\177s*!\177r,!\177S+1))&\177z$(!arg,0))),",
    // 40: the library's fct as first written, under the private name Fct:
    // the reference the native search is tested against.
    "(\177Fct=((\177m,\177w,\177y,\177Y,\177z,\177T,\177v,\177X,\177B,\177N,\177n,\177k).(\177k=(\177p.!arg:%?\177p+?arg&!\177s*!\177p+\177k$!arg|!arg))&(\177z=((\177l,\177r,\177S).!arg:(?arg,?\177S)&\177Y$(\177v$(\177m$!arg:?arg:%+%))|!arg:%?\177l*%?\177r&\177z$(!\177l,!\177S)*\177z$(!\177r,!\177S)|!arg:%?\177l^%?\177r&\177z$(!\177l,!\177S)^\177z$(!\177r,!\177S)|!arg))&(\177y=(\177U.!arg:%?\177U %?arg&!\177U+\177y$!arg|!arg))&(\177v=(\177U.!arg:%?\177U+%?arg&!\177U \177v$!arg|!arg))&(\177m=((\177l,\177r).!arg:%+%:?+?*(?^(#<0*?):?\177l)*?+?&!\177l*\177m$(1+!\177l^(-1*+-1)*(1+!\177l^*!arg+-1)+-1)|\177w$!arg))&(\177w=((\177l,\177r).!arg:#%?\177l*?+%&!\177l*\177w$(1+!\177l^-1*!arg+-1)|!arg))&(\177Y=((\177C,\177E,\177G,\177H,\177O,\177P,\177p,\177s,\177q,\177r,\177x,\177t,\177u,\177X,\177Q,\177R).!arg:((|1):?\177E) %?\177G ?\177H %?`\177O (?\177P&\177y$!\177G:?\177p*(?\177x^?\177t|~#%?`\177x&1:?\177t)*(?\177q&!\177O:?\177s*(!\177x^?\177u|`!\177x&1:?\177u)*(?\177r&(!\177E (!\177P:?\177Q (?*(!\177x^?|!\177x)*?:?\177X) ?\177R&!\177T !\177X !\177R !\177H !\177Q|!\177P !\177H !\177T):?\177C:(% %&`~|?)|\177Y$!\177C:?\177C|!\177S:0&\177y$!\177C:?\177C))))&!\177C))&(\177T=!\177x^!\177u*\177z$(!\177p*!\177x^(!\177t+-1*!\177u)*!\177q+!\177s*!\177r,!\177S+1))&\177z$(!arg,0)))",
    nullptr,
};
// clang-format on

// The warranty and liability terms and the banner, which every form of the
// main script starts with.
#define MAIN_PRELUDE                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 \
    "(w=\"11. BECAUSE THE PROGRAM IS LICENSED FREE OF CHARGE, THERE IS NO WARRANTY\\nFOR THE PROGRAM, TO THE EXTENT PERMITTED BY APPLICABLE LAW.  EXCEPT WHEN\\nOTHERWISE STATED IN WRITING THE COPYRIGHT HOLDERS AND/OR OTHER PARTIES\\nPROVIDE THE PROGRAM \\\"AS IS\\\" WITHOUT WARRANTY OF ANY KIND, EITHER EXPRESSED\\nOR IMPLIED, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF\\nMERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE.  THE ENTIRE RISK AS\\nTO THE QUALITY AND PERFORMANCE OF THE PROGRAM IS WITH YOU.  SHOULD THE\\nPROGRAM PROVE DEFECTIVE, YOU ASSUME THE COST OF ALL NECESSARY SERVICING,\\nREPAIR OR CORRECTION.\")&"        \
    "(c=\"12. IN NO EVENT UNLESS REQUIRED BY APPLICABLE LAW OR AGREED TO IN WRITING\\nWILL ANY COPYRIGHT HOLDER, OR ANY OTHER PARTY WHO MAY MODIFY AND/OR\\nREDISTRIBUTE THE PROGRAM AS PERMITTED ABOVE, BE LIABLE TO YOU FOR DAMAGES,\\nINCLUDING ANY GENERAL, SPECIAL, INCIDENTAL OR CONSEQUENTIAL DAMAGES ARISING\\nOUT OF THE USE OR INABILITY TO USE THE PROGRAM (INCLUDING BUT NOT LIMITED\\nTO LOSS OF DATA OR DATA BEING RENDERED INACCURATE OR LOSSES SUSTAINED BY\\nYOU OR THIRD PARTIES OR A FAILURE OF THE PROGRAM TO OPERATE WITH ANY OTHER\\nPROGRAMS), EVEN IF SUCH HOLDER OR OTHER PARTY HAS BEEN ADVISED OF THE\\nPOSSIBILITY OF SUCH DAMAGES.\")&" \
    "out$\"Quorvel 1.0 -- an interpreter of binary expression trees.\\nLeave with ) then y.  !w shows the warranty terms, !c the liability terms.\\n\"&"

// The interactive loop, stored in `main` and started.
#define MAIN_LOOP \
    "(main=put$\"{?} \"&clk$():?\201&((\"?\"$(get'):(|?&clk$+-1*!\201:?\201&put$\"{!} \"&put$!&out$(\"\\n    S  \" str$(div$(!\201,1) \",\" (div$(mod$(!\201*100,100),1):?\201&!\201:<10&0|) !\201) sec))|out$\"\\n    F\")|out$\"\\n    I\")&bez'&!main)&!main"

// The same loop without the time and memory statistics lines.
#define QUIET_MAIN_LOOP \
    "(main=put$\"{?} \"&((\"?\"$(get'):(|?&put$\"{!} \"&put$!&put$\"\\n\")|out$\"\\n    F\")|out$\"\\n    I\")&!main)&!main"

const char* const mainScript = MAIN_PRELUDE MAIN_LOOP;
const char* const quietMainScript = MAIN_PRELUDE QUIET_MAIN_LOOP;
