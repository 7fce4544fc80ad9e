" Vim syntax file for Quorvel programs (.qv): comments, strings, numbers,
" operators, prefixes, option words and the names of built-in and library
" functions.
if exists("b:current_syntax")
  finish
endif

" An atom runs until white space, an operator, a parenthesis, a brace, a
" quote or a semicolon; the patterns below use that set of characters.
syn match   quorvelOperator   "[=.,|&:+*^'$_;]"
syn match   quorvelCalculus   "\\[LD]"
syn match   quorvelParen      "[()]"
syn match   quorvelPrefix     "\%(^\|[[:space:]=.,|&:+*^'$_(]\|\\[LD]\)\@<=[~!#/<>%@?`-]\+"
syn match   quorvelNumber     "\%(^\|[[:space:]=.,|&:+*^'$_(~!#/<>%@?`-]\|\\[LD]\)\@<=\d\+\%(/\d\+\)\=\%([^[:space:]=.,|&:+*^'$_()\\{}";]\)\@!"
syn match   quorvelBuiltin    "\%(^\|[[:space:]=.,|&:+*^'$_()\\{}";]\)\@<=\%(alc\|asc\|bez\|chr\|clk\|dbg\|den\|div\|fil\|fnc\|fre\|get\|low\|lst\|mem\|mod\|new\|pee\|pok\|put\|ren\|sim\|str\|swi\|sys\|tbl\|upp\)\ze['$]"
syn match   quorvelLibrary    "\%(^\|[[:space:]=.,|&:+*^'$_()\\{}";]\)\@<=\%(abs\|cat\|cos\|ego\|fct\|flt\|goe\|out\|sgn\|sin\|sub\|tay\)\ze['$]"
syn match   quorvelSpecial    "\%(^\|[[:space:]=.,|&:+*^'$_(!?]\)\@<=\%(arg\|its\|Its\|main\|CloseDown\|dep\)\%([^[:space:]=.,|&:+*^'$_()\\{}";]\)\@!"
syn match   quorvelOption     "\%(^\|[[:space:]=.,|&:+*^'$_()\\{}";]\)\@<=\%(APP\|NEW\|EXP\|VAP\|EXT\|MEM\|CON\|LIN\|STR\|ECH\|DOS\|CHR\|DEC\|SET\|CUR\|END\|TEL\)\%([^[:space:]=.,|&:+*^'$_()\\{}";]\)\@!"
syn match   quorvelEscape     contained "\\."
syn region  quorvelString     start=+"+ skip=+\\.+ end=+"+ contains=quorvelEscape
syn region  quorvelComment    start="{" end="}" contains=quorvelComment

hi def link quorvelOperator   Operator
hi def link quorvelCalculus   Operator
hi def link quorvelParen      Delimiter
hi def link quorvelPrefix     Special
hi def link quorvelNumber     Number
hi def link quorvelBuiltin    Function
hi def link quorvelLibrary    Function
hi def link quorvelSpecial    Identifier
hi def link quorvelOption     Constant
hi def link quorvelEscape     SpecialChar
hi def link quorvelString     String
hi def link quorvelComment    Comment

let b:current_syntax = "quorvel"
