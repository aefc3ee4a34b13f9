// The author's line for every command: its name, its argument forms and what it
// does, one tab between the fields, in the command table's order.  vexa-commands
// prints docs/commands.md from it; a command missing here, or a line naming no
// command, stops the tool, so the table and the reference cannot drift apart.
#pragma once

namespace vexa::tools {

inline constexpr char kCommandNotes[] = R"NOTES(
WindowNameSet	(title)	Sets the game window's title.
MouseXPointGet	()	The pointer's x in game coordinates.
MouseYPointGet	()	The pointer's y in game coordinates.
MousePointSet	(x, y)	Moves the pointer to (x, y) of the game window while it is in front.
TransitionMode	(v)	Screen effects: v below -1 off, -1 fast, 0 normal, above 0 best quality.
TransitionModeSet	(v)	The same as TransitionMode.
TransitionModeGet	()	That setting: -2 off, -1 fast, 0 normal, 1 best quality.
TransitionSkip	(b)	Turns screen effects off (b != 0) or on.
TransitionSkipSet	(b)	The same as TransitionSkip.
TransitionSkipGet	()	1 while screen effects are off, else 0.
FullScreenMode	(b)	Switches to full screen (b != 0) or back to the window.
FullScreenModeSet	(b)	The same as FullScreenMode.
FullScreenModeGet	()	1 in full screen, else 0.
CursorShow	()	Shows the mouse pointer.
CursorHide	()	Hides the mouse pointer.
CursorLoad	(0)	Puts the game's normal pointer back.
CursorAutoHide	(ms)	Hides the pointer after ms without movement (0: never); gives ms back.
WindowIconChange	(id)	Changes the game window's icon to the program's icon resource id.
DebugModeCheck	any	Always 0.
WindowAutoRegionMode	(b)	Turns the window shape taken from the picture on or off.
SaveEnableMode	(mode)	1 allows saving from the menu, 0 forbids it.
LoadEnableMode	(mode)	1 allows loading from the menu, 0 forbids it.
SavePopMenu	(x, y)	Opens the save menu at (x, y) of the window.
LoadPopMenu	(x, y)	Opens the load menu at (x, y) of the window.
ScriptExit	() or (0)	Ends the game as if the player closed the window.
FontPopMenu	(x, y)	Opens the font menu at (x, y) of the window.
SubMenuEnableMode	(mode)	1 lets the right button open the sub-menu script in the running script, 0 does not.
Confirmation	(text)	An OK/Cancel box with the text; 1 for OK, else 0.
FileExtract	(name) or (name, destination)	Writes a file of the archives to disk; 1 when written.
FileExtractDialog	(name) or (name, destination)	As FileExtract, the player choosing where; 1 when written.
FileExistCheck	(name)	1 when the file is on disk, else 0.
FileExistCheckFromVXC	(name)	1 when the file is in an archive, else 0.
Execute	(file) or (file, folder)	Opens a file or address with the desktop's program; 1 on success.
SystemDataWrite	()	Writes "System.dat" now (global variables and settings); 1 on success.
AlreadyDataWrite	()	Writes "Already.dat" now (the read flags); 1 on success.
FlagReset	any	Sets every Flag to 0 and empties the history.
=	(variable, value)	Assignment, as written "variable = value;".
If	(condition) { ... }	Runs the block when the condition is not 0; an "else { ... }" block may follow.
if	(condition) { ... }	The same as If.
Case	(text [, x, y [, left, top, right, bottom [, sounds]]]) { ... }	A text choice of the Select block around it; its block runs when chosen.
Case2	(condition, text, ...) { ... }	As Case, left out when the condition is 0.
TTE	(limit) { ... }	Runs the block when the last timed wait or choice took less than limit ms.
MouseCase	(left, top, right, bottom [, sprites, sounds, flags]) { ... }	A choice that is a screen rectangle, with optional normal and focused pictures.
MouseCase2	(enabled, left, top, right, bottom [, ...]) { ... }	As MouseCase, with a disabled look when enabled is 0.
MouseCase2Already	(enabled, left, top, right, bottom, ...) { ... }	As MouseCase2, with other pictures once the choice has been taken before.
MouseKeyCase	(button [, rectangle, sprites, sounds]) { ... }	A choice made by a mouse button or the wheel (1 left, 2 right, 3 middle, 4 up, 5 down).
KeyCase	(key, ...) { ... }	A block that the choices pass over; it is no choice.
KeyTableCase	(key 1, key 2, ...) { ... }	A choice made by typing the keys in that order.
IndicateUsualCase	([layer, source, x, y, character [, sound]]) { ... }	Runs its block while nothing is pointed at, with an optional picture.
IndicateCase	(left, top, right, bottom [, sprites [, sound]]) { ... }	Runs its block while the pointer is over the rectangle; it is no choice.
IndicateUsualTimeCase	([delay, layer, source, x, y, character [, sound]]) { ... }	As IndicateUsualCase, its picture showing after the delay.
TimeInterrupt	(ms) { ... }	Runs its block once, ms after the choices appear.
IntervalInterrupt	(ms) { ... }	Runs its block every ms while the choices wait.
AlreadyIndicatePreceding	(layer, source, [x, y,] not chosen, chosen)	Marks the choice before it with a picture saying whether it was taken before.
IndicateString	(text, x, y)	A text shown with the choices at (x, y).
IndicateStringC	(text, x, y)	As IndicateString, centred on x.
KeyOverPrev	()	A stop that a previous-choice key past the first choice decides.
KeyOverNext	()	A stop that a next-choice key past the last choice decides.
TogetherIndicateCase	([layer, source, x, y, normal, focused])	Pictures that light up with the choice before it.
ScriptCall	(label) or (file) or (file, label)	Runs the label or script file, then comes back.
ScriptJump	(label) or (file) or (file, label)	Goes on at the label, or in the script file instead of this one.
Return	() or (value)	Ends the running script or call, giving the value back.
Restart	() or (ask) or (ask, start script)	Back to the title: the start script (or the one named) runs again; asks the player unless ask is 1.
Random	() or (n) or (a, b)	A random number: 0..32767, 0..n, or a..b.
TimerStart	(timer)	Starts timer number timer (0..15).
TimerGet	(timer)	Milliseconds since the timer started.
sin	(degrees)	1000 times the sine.
cos	(degrees)	1000 times the cosine.
tan	(degrees)	1000 times the tangent.
StringLength	(text)	The text's length in bytes.
Year	()	The year of the local time.
Month	()	The month of the local time (1..12).
Day	()	The day of the month.
Hour	()	The hour (0..23).
Minute	()	The minute.
Second	()	The second.
Millisecond	()	The millisecond.
Week	()	The day of the week (0 Sunday).
PlayTime	()	Seconds played in all runs together.
PlayTimeReset	()	Sets the play time back to 0.
NumberToString	(n)	The decimal text of n.
TimerWait	(timer, ms)	Waits until the timer reaches ms.
Wait	(ms)	Waits ms milliseconds (less while skipping).
GraphicScroll	(layer, ms, x, y) and other forms	Moves a layer to (x, y) over ms (or at a speed, or within bounds); (layer) alone lets a looping move stop.
GraphicScrollLoop	(layer, vx, vy, bounds) or (layer, ms, dx, dy, bounds)	As GraphicScroll, wrapping round inside the bounds.
GraphicCopy	(to layer, x, y, from layer, left, top, right, bottom)	Copies a rectangle of one layer's picture into another's.
GraphicCopy2	(to layer, x, y, from layer, x, y, width, height)	As GraphicCopy, the rectangle given by its size.
GraphicLoadHide	as GraphicLoad	As GraphicLoad, the layer left hidden.
GraphicLoadHideADD	as GraphicLoad	As GraphicLoadADD, the layer left hidden.
GraphicLoadHideSUB	as GraphicLoad	As GraphicLoadSUB, the layer left hidden.
GraphicLoad	(layer, file [, mask file] [, x, y])	Loads a picture onto a layer (made when missing) and shows it.
GraphicLoadADD	as GraphicLoad	As GraphicLoad, the picture added onto what lies below.
GraphicLoadSUB	as GraphicLoad	As GraphicLoad, the picture subtracted from what lies below.
GraphicMove	(layer, x, y)	Moves a layer to (x, y).
GraphicFilter	(layer, kind)	Makes a layer that tints everything below it (1 sepia, 2 monochrome, 3 negative, ...).
GraphicTransmittance	(layer, t)	Sets a layer's transparency (0 opaque .. 1000 invisible).
GraphicTransmittanceScroll	(layer, target, ms)	Fades a layer's transparency to target over ms.
GraphicDelete	(layer)	Deletes a layer.
GraphicShow	(layer)	Shows a layer.
GraphicHide	(layer)	Hides a layer.
GraphicSwap	(layer a, layer b)	Exchanges two layers' places.
GraphicCache	(number)	Composes the layers up to number once, to draw them faster.
GraphicCacheDelete	()	Drops that cache.
GraphicTextRect	(layer, left, top, right, bottom)	Sets where text goes on a layer, and puts the pen at its top left.
GraphicVisible	(layer [, on])	1 when the layer is shown, 0 when hidden, -1 when missing; sets it with on.
GraphicRefresh	()	Draws every text again (after a font change).
GraphicPositionX	(layer)	A layer's x.
GraphicPositionY	(layer)	A layer's y.
GraphicAddColor	(layer, colour)	Adds a colour to a layer's picture.
GraphicSubColor	(layer, colour)	Subtracts a colour from a layer's picture.
GraphicSepia	(layer, on)	Shows a layer in sepia.
GraphicMonochrome	(layer, on)	Shows a layer in grey.
GraphicNegaposi	(layer, on)	Shows a layer as a negative.
GraphicScale	(layer, x per mille, y per mille)	Zooms a layer (1000 = its own size).
GraphicScaleCenter	(layer, x, y)	Sets the point a layer zooms about.
GraphicScaleScroll	(layer, x per mille, y per mille, ms)	Zooms a layer to that size over ms.
GraphicRotate	(layer, angle)	Turns a layer (1000 is half a turn).
GraphicRotateCenter	(layer, x, y)	Sets the point a layer turns about.
GraphicRotateScroll	(layer, target, ms)	Turns a layer to target over ms.
GraphicRotateScrollLoop	(layer) or (layer, angle, ms)	Keeps a layer turning by angle every ms; (layer) alone stops it.
GraphicRasterScroll	(layer) or (layer, amplitude, cycles, period [, ms])	Makes a layer wave line by line; (layer) alone stops it.
GraphicScrollWait	(layer, ...)	Waits until the layers' moves end.
GraphicTransmittanceScrollWait	(layer, ...)	Waits until the layers' fades end.
DrawStop	()	Freezes the picture on screen while the script changes layers.
DrawStart	()	Shows the changes made since DrawStop at once.
SnowEffect	() or (picture, interval, left, top, right, bottom, layers...)	Falling snow from a picture over the layers (no arguments: stops it).
SakuraEffect	() or (picture, interval, layers...)	Falling petals from a picture (no arguments: stops them).
Snow	as SnowEffect	The same as SnowEffect.
SpriteCreate	(layer, id, x, y, source layer, cell)	Puts a cell of another layer's picture onto a layer as sprite id, animated.
SpriteCreateHide	(layer, id, x, y, source layer, cell)	As SpriteCreate, hidden and still.
SpriteShow	(layer, id)	Shows a sprite.
SpriteHide	(layer, id)	Hides a sprite.
SpriteMove	(layer, id, x, y)	Moves a sprite.
SpriteDelete	(layer, id)	Deletes a sprite.
SpriteIs	(layer, id)	1 when the layer has that sprite, else 0.
Transition	(type [, ms [, left, top, right, bottom]])	Changes from the frozen picture to the new one with a screen effect.
UserTransition	(type, rule picture [, ms [, rectangle]])	As Transition, shaped by a grey rule picture.
Effect	(type [, ms [, amplitude]])	Shakes the screen.
SpriteMotionWait	(layer, id)	Waits until a sprite's animation has played once.
GraphicTextNoWait	(layer [, on])	Text into that layer shows at once.
TextSpeedSet	(ms)	Milliseconds between two characters of text (0: all at once).
TextSpeedGet	()	The text speed.
StrOut	(text) or (layer, text, ...)	Prints message text character by character into the text window (or into each layer given).
StrOutNW	as StrOut	As StrOut, all at once.
StrOutNWC	as StrOut	As StrOutNW, centred on the line.
NameOut	(text)	Prints a name, centred, into the name window.
LF	() or (layer)	Starts a new line in the text window.
AlreadyNoWaitModeSet	() or (b)	With b = 1, text already read shows at once; gives the setting.
AlreadyNoWaitModeGet	()	That setting.
RubyFontSet	() or (slot)	The font slot of ruby text; gives it.
FontSet	(window, slot)	The font slot a text window prints with.
KeyWaitGraphicShow	(layers...)	Layers shown while a key wait waits.
KeyWaitGraphicHide	(layers...)	Layers hidden while a key wait waits.
TextWindowSet	(window [, left, top, right, bottom])	Makes a layer the text window, optionally with its text rectangle.
NameWindowSet	(window [, left, top, right, bottom])	Makes a layer the name window.
TextColor	(colour) or (window, colour)	The colour of the text printed next.
TextColorFromGlobalFlag	(value) or (window, value)	As TextColor, the colour kept in a GlobalFlag.
TextShadowColor	(colour) or (window, colour)	The colour of the text's shadow.
TextBorderColor	(colour) or (window, colour)	The colour of the text's border.
TextAlreadyColor	() or (colour)	The colour of text already read (none without argument).
RGB	(r, g, b)	A colour from its red, green and blue (0..255 each).
GraphicFontSet	(picture)	A picture whose cells are glyphs, for GraphicFont.
GraphicFont	(n)	Prints glyph n of that picture into the text window.
OriginalFontSet	(picture)	A picture of glyphs drawn in the text colour, for OriginalFont.
OriginalFont	(n)	Prints glyph n of that picture in the text colour.
StrIn	(window)	The text printed into a window so far.
HistoryTextColor	(colour [, colour 2])	The text colours of the history viewer.
HistoryWindowSet	() or (window [, left, top, right, bottom])	The layer that shows the history (none without argument).
DefaultFontSet	(slot, face, height, [width,] weight ...)	Sets a font slot's face, size and weight.
DefaultTextWindowGroup	(windows...)	The text windows that are hidden, recorded and cleared together.
DefaultFontEffect	(n)	The text effect of new text windows (shadow, border ...).
DefaultTextShadowColor	(colour)	The shadow colour of new text windows.
DefaultTextBorderColor	(colour)	The border colour of new text windows.
AreaSetHistoryMode	(area values)	A screen button that opens the history.
AreaSetSkip	(area values)	A screen button that switches skip mode.
AreaSetAlreadySkip	(area values)	A screen button that switches skipping of text already read.
AreaSetAutoMode	(area values)	A screen button that switches automatic mode on.
AreaSetAutoModeExecute	(area values)	The same button's look while automatic mode runs.
AreaSetWindowErase	(area values)	A screen button that hides the text window.
AreaSetHistoryPageSize	() or (n)	Lines the history pages by; gives it.
AreaSetSkipCheck	()	1 when the Skip button is set, else 0.
AreaSetAlreadySkipCheck	()	1 when the AlreadySkip button is set, else 0.
AreaSetMouseLeftScript	(id, script, area values)	A screen area that runs a script when clicked in a key wait.
AreaSetIndicate	(id, layer, left, top, right, bottom [, pictures])	A screen area that lights up under the pointer.
AreaSetMouseAreaScript	(id, script, area values)	A screen area that runs a script when pointed at.
AreaSetKeyInScript	(id, script, value 1, value 2, keys...)	Keys that run a script in a key wait.
KeySetScript	(id, script, value 1, value 2, keys...)	The same as AreaSetKeyInScript.
SystemKeySetDecide	(keys...)	The keys that go on (default Return and Space).
SystemKeySetSelectPrev	(keys...)	The keys that move to the previous choice.
SystemKeySetSelectNext	(keys...)	The keys that move to the next choice.
SystemKeySetWindowErase	(keys...)	The keys that hide the text window.
SystemKeySetAutoMode	(keys...)	The keys that switch automatic mode.
SystemKeySetHistoryMode	(keys...)	The keys that open the history.
SystemKeySetKeyInSkip	(keys...)	The keys that skip while held (default Ctrl).
SystemKeySetSkip	(keys...)	The keys that switch skip mode.
IconSetAutoMode	(layer, x, y, source layer, cell)	The icon shown while automatic mode is on.
IconSetAlreadySkip	(layer, x, y, source layer, cell)	The icon shown while text already read is skipped.
IconSetSkip	(layer, x, y, source layer, cell)	The icon shown while skip mode is on.
IconSetAlready	(layer, x, y, source layer, cell)	The icon shown over text already read.
SubMenuScript	() or (script [, flags])	The script the right button runs in a key wait, instead of the menu.
AutoSpeedSet	(ms)	How long automatic mode waits after a page.
AutoSpeedGet	()	That wait.
AutoModeCharactorWaitSet	(ms)	Milliseconds per character added to automatic mode's wait.
AutoModeCharactorWaitGet	()	That wait.
SkipScrollSpeed	() or (n)	How many times faster layers move while skipping; gives it.
ScriptSkipMode	(n)	In this script: 0 forbids skipping, 1 allows it, 2 lets skipping end the script.
ScriptSkipReset	()	Turns skip, automatic and already-read skip modes off.
AllSkipModeReset	()	The same as ScriptSkipReset.
SkipModeReset	()	Turns skip mode off.
AutoModeReset	()	Turns automatic mode off.
AlreadySkipModeReset	()	Turns skipping of text already read off.
SkipModeSet	()	Turns skip mode on: text shows at once and key waits pass.
AutoModeSet	()	Turns automatic mode on: key waits end by themselves.
AlreadySkipModeSet	()	Turns skipping of text already read on.
SkipModeCheck	()	1 while skip mode is on.
AutoModeCheck	()	1 while automatic mode is on.
AlreadySkipModeCheck	()	1 while text already read is skipped.
ModeExclusive	(b)	With b = 1, switching one mode on turns the others off.
SkipNoDrawReset	()	Pictures are loaded while skipping (the default).
SkipNoDrawSet	()	Pictures are not loaded while skipping, only named.
SkipNoDrawCheck	()	1 when pictures are not loaded while skipping.
SkipModeCancelLKey	() or (b)	Whether a click or Return ends skip mode; gives it.
AutoModeCancelLKey	() or (b)	Whether a click or Return ends automatic mode; gives it.
AlreadySkipModeCancelLKey	() or (b)	Whether a click or Return ends skipping of text already read; gives it.
KeyWaitIcon	(b)	Shows (1) or hides (0) the icon of a key wait.
KeyWaitIconPositionSet	(window, mode, x, y)	Where a text window shows the key-wait icon.
KeyWaitIconNumber	(n)	The cell of the system picture used as the key-wait icon.
KeyWaitTTELoop	()	As KeyWaitTTE, the time kept modulo 10000.
KeyWaitTTE	()	As KeyWait, keeping how long the player took for TTE.
KeyWait	()	Waits for a click or key; the player can also skip, hide the window or open the history.
KeyVoiceWait	()	Waits until the voice ends or the player clicks.
KeyWaitNA	()	As KeyWait, passing when the line has been read before.
TextWindowInvisible	()	Hides the text windows until the player clicks.
DefaultKeyinSoundStopSet	() or (b)	Whether going on stops the voice; gives it.
DefaultKeyinSoundStopGet	()	That setting.
NowScriptStateGet	()	0 when a screen area started this script, 1 when a choice did.
PF	() or (layers...)	Ends the page: records it in the history and clears the text windows.
HistoryReset	()	Empties the history.
HistoryRecord	(layers...)	Records the layers' text in the history.
HistorySoundGroupSet	() or (groups...)	The sound groups that count as voices for the history.
HistorySoundIconSet	(layer, normal, focused)	The icon that replays a voice in the history.
HistorySoundNumberSet	() or (slot)	The sound slot a voice replays in (none without argument).
HistoryExitToNext	() or (b)	With b = 1, turning the wheel down past the last entry closes the history; gives it.
HistoryMode	()	Opens the history viewer.
AreaSetHistoryNext	(area values)	The history viewer's button: next line.
AreaSetHistoryPrev	(area values)	The history viewer's button: previous line.
AreaSetHistoryPageNext	(area values)	The history viewer's button: next page.
AreaSetHistoryPagePrev	(area values)	The history viewer's button: previous page.
AreaSetHistoryLast	(area values)	The history viewer's button: the last page.
AreaSetHistoryHead	(area values)	The history viewer's button: the first page.
AreaSetHistoryExit	(area values)	The history viewer's button: close.
AreaSetHistoryMouseR	(area values)	The history viewer's area that the right button closes.
AreaSetHistoryIndicate	as AreaSetIndicate	An area that lights up in the history viewer.
AreaSetHistoryScrollBarH	(area values)	The history viewer's horizontal scroll bar.
AreaSetHistoryScrollBarV	(area values)	The history viewer's vertical scroll bar.
SelectTransitionSet	() or (type [, ms])	The screen effect with which choices appear.
KeyWaitFunctionSet	(bits)	Which system functions a key wait offers (history, hiding, modes ...).
KeyWaitFunctionGet	() or (bits)	Those bits.
SelectMode	(mode [, colours ...])	How text choices look: colours, marks, placement.
SelectPosition	(layer [, x, y [, step x, step y]])	Where text choices are printed.
SelectFunctionSet	(bits)	Which system functions Select offers.
SelectFunctionGet	() or (bits)	Those bits.
SelectID	() or (id)	The choice focused first; gives it.
MouseSelectFunctionSet	(bits)	Which system functions MouseSelect offers.
MouseSelectFunctionGet	() or (bits)	Those bits.
SelectTTELoop	as Select	As SelectTTE, the time kept modulo 10000.
SelectTTE	as Select	As Select, keeping how long the player took for TTE.
Select	() or (ms) { cases }	Shows the choices of its block and waits; gives the number of the case taken (0: none in time).
MouseSelectTTELoop	as MouseSelect	As MouseSelectTTE, the time kept modulo 10000.
MouseSelectTTE	as MouseSelect	As MouseSelect, keeping how long the player took for TTE.
MouseSelect	() or (ms) { cases }	As Select, for choices made with the mouse on the picture.
TextBoxSet	(x, y, width, height [, colour])	Opens a box the player types text into.
TextBoxDelete	()	Closes the text box.
TextBoxStringGet	()	The text typed into the box.
TextBoxStringSet	(text)	Puts a text into the box.
SoundLoad	(n, files)	Loads a sound into slot n.
SoundLoadStream	(n, files [, loop start])	As SoundLoad, read while it plays (for music).
SoundDelete	(n)	Stops and drops slot n.
SoundDeleteToFade	(n [, ms])	Fades slot n out, then drops it.
SoundPlayLoop	(n)	Plays slot n over and over.
SoundPlay	(n [, files])	Plays slot n once (loading the files first when given).
SoundPlayOneOnly	(n [, files])	As SoundPlay; the slot goes when it has played.
SoundStop	(n)	Stops slot n with a short fade, waiting for it.
SoundStopToFade	(n [, ms])	Fades slot n out without waiting.
SoundLoopSet	(n, b)	Whether slot n plays over and over.
SoundLoopGet	(n)	1 when slot n loops.
SoundVolume	(n, v)	Slot n's volume (1000 as recorded).
SoundVolumeToFade	(n, v [, ms])	Changes slot n's volume to v over ms.
SoundStopALL	()	Fades every sound out.
SoundPlayCheck	(n)	0 when slot n is silent, 1 playing once, 2 looping.
SoundSilentSet	(n, b)	Mutes sound group n.
SoundSilentGet	(n)	1 when sound group n is muted.
SoundGroupSet	(group, low, high)	Makes the slots low..high a volume group.
SoundGroupVolumeSet	(group [, v])	Sets a group's volume; gives it.
SoundGroupVolumeGet	(group)	That volume.
SoundGroupSilentSet	(group [, b])	Mutes a group (b = 1); gives the setting.
SoundGroupSilentGet	(group)	1 when the group is muted.
SoundGroupAutomodeSkipSet	(group [, value])	Bit 2: the group's sounds do not start while skipping; bit 4: they stop when the text goes on and automatic mode waits for them; gives it.
SoundGroupAutomodeSkipGet	(group)	That value.
SoundGroupRestrainTarget	(level [, groups...])	How far other sounds are lowered while a voice plays (1000: not at all), and which groups.
SoundPlayWait	(n)	Plays slot n and waits until it ends.
SoundGroupVolumeSetToFade	(group, v [, ms])	Changes a group's volume over ms.
SoundGroupSilentSetToFade	(group, b [, ms])	Mutes or unmutes a group over ms.
CDPlayMode	(mode)	1 makes CD music repeat, 0 plays it once.
CD	(track)	Plays a CD track.
CDPlayTime	any	Does nothing.
CDSilentSet	(b)	Mutes CD music.
CDSilentGet	()	1 when CD music is muted.
MIDIPlay	(file)	Plays a MIDI file.
MIDIStop	()	Stops the MIDI music.
CDNameSet	(volume name)	Names the CD to play from.
CDWait	(ms)	Waits ms, or until the player clicks.
MovieVolumeSet	(v)	The volume of movies.
MovieVolumeGet	()	That volume.
MoviePlay	(file)	Plays a movie in the window.
SaveDataCheck	() or (n)	1 when save slot n holds a save.
SaveDataDelete	() or (n)	Deletes save slot n.
SaveDataCopy	(from, to)	Copies a save slot onto another.
SaveDataThumbnailChange	(n, picture)	Changes a save slot's thumbnail.
SaveDataCommentChange	(n, text)	Changes a save slot's comment.
SaveDataLoad	() or (n)	Loads save slot n.
Index	() or (text)	The chapter text that saves keep and the save menu shows.
SaveDataSave	() or (n [, comment])	Saves into slot n.
GraphicCreateSaveData	(layer, slot, x, y)	Draws a save slot's thumbnail, date and comments onto a layer.
SaveDataDisplaySetToFont	(font [, effect [, colour]])	The font of save slot texts.
SaveDataDisplaySetToGraphic	() or (values)	Where a save slot shows its thumbnail (none without argument).
SaveDataDisplaySetToDate	() or (values)	Where a save slot shows its date.
SaveDataDisplaySetToComment1	() or (values)	Where a save slot shows its first comment.
SaveDataDisplaySetToComment2	() or (values)	Where a save slot shows its second comment.
SaveDataDisplaySetToComment1Font	(font [, effect [, colour]])	The font of the first comment.
SaveDataDisplaySetToComment2Font	(font [, effect [, colour]])	The font of the second comment.
)NOTES";

}  // namespace vexa::tools
