// Formatted text in a rectangle (DrawTextW) with the font, text colour and
// background of the context.
//
// Widths are the font's advances (FreeType's, unhinted, each rounded to a
// pixel); a line is tmHeight high (plus tmExternalLeading with
// DT_EXTERNALLEADING). Lines end at CR, LF or CR LF unless DT_SINGLELINE
// (which draws them as nothing). DT_WORDBREAK breaks a line after the
// spaces that let the next word fit, and between full-width (CJK)
// characters unless DT_NOFULLWIDTHCHARBREAK; a word wider than the rectangle
// stands alone on its line and is never split (DT_CALCRECT then widens the
// rectangle). DT_END_ELLIPSIS cuts a line that does not fit at the
// character that lets "..." follow within the width (the "..." alone when
// nothing fits). "&" marks the next character with an underline and "&&"
// is one "&" unless DT_NOPREFIX (DT_HIDEPREFIX drops the underline,
// DT_PREFIXONLY draws only it). DT_EXPANDTABS sets tab stops every eight
// average character widths. Mixed scripts are ordered by a simple
// bidirectional rule: Hebrew and Arabic letters run right to left, other
// letters and digits left to right, spaces and punctuation take the
// direction around them or else the paragraph's, which is right to left
// with DT_RTLREADING; in a right-to-left run brackets are mirrored. Arabic
// letters keep their isolated forms. The font's escapement is ignored.
// DT_PATH_ELLIPSIS, DT_WORD_ELLIPSIS, DT_MODIFYSTRING and DT_TABSTOP are
// accepted and change nothing.
#pragma once

#include "win32/font.h"

#define DT_TOP                  0x00000000u
#define DT_LEFT                 0x00000000u
#define DT_CENTER               0x00000001u
#define DT_RIGHT                0x00000002u
#define DT_VCENTER              0x00000004u
#define DT_BOTTOM               0x00000008u
#define DT_WORDBREAK            0x00000010u
#define DT_SINGLELINE           0x00000020u
#define DT_EXPANDTABS           0x00000040u
#define DT_TABSTOP              0x00000080u
#define DT_NOCLIP               0x00000100u
#define DT_EXTERNALLEADING      0x00000200u
#define DT_CALCRECT             0x00000400u
#define DT_NOPREFIX             0x00000800u
#define DT_INTERNAL             0x00001000u
#define DT_EDITCONTROL          0x00002000u
#define DT_PATH_ELLIPSIS        0x00004000u
#define DT_END_ELLIPSIS         0x00008000u
#define DT_MODIFYSTRING         0x00010000u
#define DT_RTLREADING           0x00020000u
#define DT_WORD_ELLIPSIS        0x00040000u
#define DT_NOFULLWIDTHCHARBREAK 0x00080000u
#define DT_HIDEPREFIX           0x00100000u
#define DT_PREFIXONLY           0x00200000u

// Draws `cchText` characters (-1: up to the terminator) in the rectangle,
// clipped to it unless DT_NOCLIP; DT_VCENTER and DT_BOTTOM place a
// DT_SINGLELINE line. With DT_CALCRECT nothing is drawn and the rectangle's
// right and bottom are set to fit the text (its width kept with
// DT_WORDBREAK unless a word is wider). Answers the text's height, or with
// DT_VCENTER or DT_BOTTOM the offset from the rectangle's top to the text's
// bottom; 0 on failure (no font selected, a null rectangle or text).
VAST_EXPORT int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc,
                                 UINT format);
