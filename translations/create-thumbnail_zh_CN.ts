<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>BatchMode</name>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 / %3</translation>
    </message>
    <message>
        <source>Use --output DIR to choose a folder.</source>
        <translation>请用 --output 目录 选择一个文件夹。</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is not a folder</source>
        <translation>输出文件夹“%1”不是文件夹</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; does not exist</source>
        <translation>输出文件夹“%1”不存在</translation>
    </message>
    <message>
        <source>Cancelled: %1 pictures were not written, from these files:</source>
        <translation>已取消：来自以下文件的 %1 张图片未写入：</translation>
    </message>
    <message>
        <source>Cancelled: %1 of %2 files were not read.</source>
        <translation>已取消：%2 个文件中有 %1 个未读取。</translation>
    </message>
    <message>
        <source>wrote %1 files to %2</source>
        <translation>已将 %1 个文件写入 %2</translation>
    </message>
    <message>
        <source>; 1 file failed</source>
        <translation>；1 个文件失败</translation>
    </message>
    <message>
        <source>; %1 files failed</source>
        <translation>；%1 个文件失败</translation>
    </message>
    <message>
        <source>Reading and writing</source>
        <translation>正在读写</translation>
    </message>
    <message>
        <source>wrote 1 file to %1</source>
        <translation>已将 1 个文件写入 %1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>--%1: &quot;%2&quot; is not a colour. Give a colour&apos;s name as the colour boxes show it (for example White or Sky Blue) or #RRGGBB</source>
        <translation>--%1：“%2”不是颜色。请给出颜色框中显示的颜色名称（例如 White 或 Sky Blue）或 #RRGGBB</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a whole number of pixels</source>
        <translation>--%1：“%2”不是整数像素</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a whole number from %3 to %4</source>
        <translation>--%1：“%2”不是 %3 到 %4 之间的整数</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a box such as 150x116 (each side from 1 to %3)</source>
        <translation>--%1：“%2”不是 150x116 这样的尺寸（每边 1 到 %3）</translation>
    </message>
    <message>
        <source>--%1: this build&apos;s TIFF library cannot write %2</source>
        <translation>--%1：本程序的 TIFF 库无法写入 %2</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not one of none, lzw, deflate, zstd</source>
        <translation>--%1：“%2”不是 none、lzw、deflate、zstd 之一</translation>
    </message>
    <message>
        <source>--%1: Cannot open file &quot;%2&quot;. %3</source>
        <translation>--%1：无法打开文件“%2”。%3</translation>
    </message>
    <message>
        <source>--%1 is an option of --create-and-save</source>
        <translation>--%1 是 --create-and-save 的选项</translation>
    </message>
    <message>
        <source>-0 tells how the list of --files-from is separated: give --files-from FILE too</source>
        <translation>-0 说明 --files-from 列表的分隔方式：请同时给出 --files-from 文件</translation>
    </message>
    <message>
        <source>--output: the folder&apos;s name is empty</source>
        <translation>--output：文件夹名称为空</translation>
    </message>
    <message>
        <source>--create-and-save needs at least one file</source>
        <translation>--create-and-save 至少需要一个文件</translation>
    </message>
    <message>
        <source>Usage:
  create-thumbnail [--memory-budget SIZE] [FILE...]
      Opens the window, with the pictures of the files in the strip.
  create-thumbnail --create-and-save [OPTIONS] FILE|FOLDER...
      Without a window, writes for every picture of the files what Create &amp; Save
      writes: NAME.tif, the picture at full size as TIFF, and NAME_thumbnail.jpg,
      its thumbnail fitted into 150 x 116 pixels as JPEG of quality 3. NAME is the
      file&apos;s name up to its first &quot;.&quot;; later pictures sharing a NAME (the pages
      of one file among them) are written as NAME-2, NAME-3, ... A folder brings
      its picture files in name order.

Options of --create-and-save (the defaults are those of the window):
  --stretch                 stretch pictures smaller than the box up to it
  --border                  add a one-pixel border
  --border-color COLOR      the border&apos;s colour (default: White)
  --shadow                  add a hard drop shadow
  --shadow-offset N         the shadow&apos;s offset in pixels (default: 4)
  --shadow-color COLOR      the shadow&apos;s colour (default: Black)
  --background-color COLOR  the colour behind the shadow (default: White)
  --quality N               the thumbnail&apos;s JPEG quality, 1 to 100 (default: 3)
  --box WxH                 the box the thumbnail fits into (default: 150x116)
  --thumbnails-only         write the thumbnails only, no full-size TIFF
  --tiff-compression KIND   none, lzw, deflate or zstd (default: none)
  -o, --output DIR          the folder to write into, which must exist
                            (default: the desktop folder)
  -r, --recursive           folders bring the pictures of their subfolders too
  --jobs N                  pictures read and written at once (default: the
                            processors the program may use)
  --files-from FILE         also read the files FILE names, one a line (FILE &quot;-&quot;:
                            standard input); lists longer than a command line
  -0, --null                the names in FILE end with a NUL byte instead
                            (find -print0)
  -q, --quiet               no progress and no summary; failures are still named
  COLOR is a name the colour boxes show (Black, White, Sky Blue, Button Face,
  None, ...; letter case and blanks do not matter) or #RRGGBB.
  Progress is shown on standard error when it is a terminal; every file that
  could not be read or written is named there, and a last line says how many
  files were written where (&quot;wrote 58 files to DIR; 2 files failed&quot;).

Options of both:
  --memory-budget SIZE      memory the pictures read may take, e.g. 1500M or 2G
                            (default: CT_MEMORY_BUDGET, else the smallest of
                            2 GiB and a quarter of the memory and of the
                            cgroup&apos;s memory limit)
  -h, --help                show this text
  -V, --version             show the program&apos;s version

Exit status:
  0  every file was read and written (or the window was closed)
  1  some file could not be read or written
  2  bad usage, or the output folder does not exist
  128+N  ended by signal N (SIGHUP 129, SIGINT 130, SIGTERM 143): the work
     was cancelled and nothing half-written was left
</source>
        <translation>用法：
  create-thumbnail [--memory-budget 大小] [文件...]
      打开窗口，并将文件中的图片放入缩略图栏。
  create-thumbnail --create-and-save [选项] 文件|文件夹...
      不打开窗口，为文件中的每张图片写入“创建并保存”所写的内容：NAME.tif，
      即原尺寸的 TIFF 图片；以及 NAME_thumbnail.jpg，即缩放到 150 x 116 像素
      以内、质量为 3 的 JPEG 缩略图。NAME 是文件名中第一个“.”之前的部分；
      之后同名的图片（包括同一文件的各页）写为 NAME-2、NAME-3……
      文件夹按名称顺序提供其中的图片文件。

--create-and-save 的选项（默认值与窗口相同）：
  --stretch                 将小于尺寸框的图片拉伸到尺寸框
  --border                  添加一像素的边框
  --border-color 颜色       边框颜色（默认：White）
  --shadow                  添加硬边投影
  --shadow-offset N         阴影偏移，单位为像素（默认：4）
  --shadow-color 颜色       阴影颜色（默认：Black）
  --background-color 颜色   阴影后面的颜色（默认：White）
  --quality N               缩略图的 JPEG 质量，1 到 100（默认：3）
  --box 宽x高               缩略图所适应的尺寸框（默认：150x116）
  --thumbnails-only         只写缩略图，不写原尺寸 TIFF
  --tiff-compression 类型   none、lzw、deflate 或 zstd（默认：none）
  -o, --output 目录         写入的文件夹，必须已存在（默认：桌面文件夹）
  -r, --recursive           文件夹也提供其子文件夹中的图片
  --jobs N                  同时读写的图片数（默认：本程序可用的处理器数）
  --files-from 文件         同时读取该文件所列的文件，每行一个（文件为“-”时
                            读取标准输入）；用于比命令行更长的列表
  -0, --null                文件中的名称以 NUL 字节结尾（find -print0）
  -q, --quiet               不显示进度和摘要；失败的文件仍会列出
  颜色是颜色框中显示的名称（Black、White、Sky Blue、Button Face、None……；
  不区分大小写和空格）或 #RRGGBB。
  当标准错误输出是终端时显示进度；每个无法读取或写入的文件都会在那里列出，
  最后一行说明写入了多少个文件以及写入到哪里。

两种方式共有的选项：
  --memory-budget 大小      已读取的图片可占用的内存，例如 1500M 或 2G（默认：
                            CT_MEMORY_BUDGET，否则取 2 GiB、内存的四分之一和
                            cgroup 内存限制的四分之一中的最小值）
  -h, --help                显示本说明
  -V, --version             显示程序版本

退出状态：
  0  所有文件均已读取和写入（或窗口已关闭）
  1  有文件无法读取或写入
  2  用法错误，或输出文件夹不存在
  128+N  被信号 N 结束（SIGHUP 129、SIGINT 130、SIGTERM 143）：工作已取消，
     没有留下写了一半的文件
</translation>
    </message>
</context>
<context>
    <name>CommandMessages</name>
    <message>
        <source>Out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>An unknown error occurred</source>
        <translation>发生未知错误</translation>
    </message>
    <message>
        <source>&quot;%1&quot; changed after it was opened; open it again</source>
        <translation>“%1”在打开后已被更改；请重新打开</translation>
    </message>
    <message>
        <source>No picture is selected. Select a picture in the strip, then save it</source>
        <translation>未选择图片。请在缩略图栏中选择一张图片，然后保存</translation>
    </message>
</context>
<context>
    <name>DiskFlush</name>
    <message>
        <source>Cannot flush &quot;%1&quot; to disk. %2</source>
        <translation>无法将“%1”写入磁盘。%2</translation>
    </message>
</context>
<context>
    <name>DroppedFiles</name>
    <message>
        <source>Cannot open folder &quot;%1&quot;. Permission denied</source>
        <translation>无法打开文件夹“%1”。权限不足</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot; holds no picture files</source>
        <translation>文件夹“%1”中没有图片文件</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>create-thumbnail: %1
Try &quot;create-thumbnail --help&quot;.
</source>
        <translation>create-thumbnail：%1
请尝试“create-thumbnail --help”。
</translation>
    </message>
</context>
<context>
    <name>SourceFiles</name>
    <message>
        <source>Cannot write file &quot;%1&quot;. Pictures of the strip were read from it, and it is left as it is</source>
        <translation>无法写入文件“%1”。缩略图栏中的图片读自该文件，因此保持原样</translation>
    </message>
</context>
<context>
    <name>StripCommands</name>
    <message>
        <source>Pictures beyond the memory budget stay in memory (%1 of them): the spool folder takes no more. %2</source>
        <translation>超出内存预算的图片留在内存中（%1 张）：交换文件夹已无法再写入。%2</translation>
    </message>
    <message>
        <source>The earlier &quot;%1&quot;, which this program had not written, was moved to the trash</source>
        <translation>原有的“%1”并非本程序所写，已移至回收站</translation>
    </message>
    <message>
        <source>%1 earlier files that this program had not written were moved to the trash:</source>
        <translation>%1 个并非本程序所写的原有文件已移至回收站：</translation>
    </message>
    <message>
        <source>%1 files could not be read:</source>
        <translation>%1 个文件无法读取：</translation>
    </message>
    <message>
        <source>%1 files were not written:</source>
        <translation>%1 个文件未写入：</translation>
    </message>
    <message>
        <source>Cancelled: %1 entries were not written:</source>
        <translation>已取消：%1 个条目未写入：</translation>
    </message>
    <message>
        <source>1 file was written to &quot;%1&quot;.</source>
        <translation>已将 1 个文件写入“%1”。</translation>
    </message>
    <message>
        <source>%1 files were written to &quot;%2&quot;.</source>
        <translation>已将 %1 个文件写入“%2”。</translation>
    </message>
</context>
<context>
    <name>TColorBox</name>
    <message>
        <source>Custom...</source>
        <translation>自定义...</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>颜色</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Create Thumbnail With IEConvertToThumbnail</source>
        <translation>用 IEConvertToThumbnail 创建缩略图</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>打开...</translation>
    </message>
    <message>
        <source>Thumbnail</source>
        <translation>缩略图</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>SaveAs...</source>
        <translation>另存为...</translation>
    </message>
    <message>
        <source>Save the thumbnail to a file</source>
        <translation>将缩略图保存到文件</translation>
    </message>
    <message>
        <source>Create &amp;&amp; Save</source>
        <translation>创建并保存</translation>
    </message>
    <message>
        <source>Create thumbnail for all images and save all full size images as tif and thumbnails as jpg</source>
        <translation>为所有图片创建缩略图，并将原尺寸图片保存为 TIF、缩略图保存为 JPG</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>拉伸</translation>
    </message>
    <message>
        <source>Stretch the thumbnail</source>
        <translation>拉伸缩略图</translation>
    </message>
    <message>
        <source>Add Border</source>
        <translation>添加边框</translation>
    </message>
    <message>
        <source>Add a border to the thumbnail</source>
        <translation>为缩略图添加边框</translation>
    </message>
    <message>
        <source>Border color</source>
        <translation>边框颜色</translation>
    </message>
    <message>
        <source>Add Shadow</source>
        <translation>添加阴影</translation>
    </message>
    <message>
        <source>Add a shadow</source>
        <translation>添加阴影</translation>
    </message>
    <message>
        <source>Shadow offset</source>
        <translation>阴影偏移</translation>
    </message>
    <message>
        <source>Shadow color</source>
        <translation>阴影颜色</translation>
    </message>
    <message>
        <source>Background color</source>
        <translation>背景颜色</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>适应</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Exit to windows</source>
        <translation>退出程序</translation>
    </message>
    <message>
        <source>Opening</source>
        <translation>正在打开</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>正在保存</translation>
    </message>
    <message>
        <source>Another command is still running. Try again when it has ended</source>
        <translation>另一个命令仍在运行。请在其结束后重试</translation>
    </message>
    <message>
        <source>Width: </source>
        <translation>宽度：</translation>
    </message>
    <message>
        <source>Height: </source>
        <translation>高度：</translation>
    </message>
</context>
<context>
    <name>TProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 / %3</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>正在取消...</translation>
    </message>
</context>
<context>
    <name>TerminationSignals</name>
    <message>
        <source>The work did not stop within %1 seconds of the signal; the program ended without waiting for it.</source>
        <translation>收到信号后 %1 秒内工作未停止；程序未等待其结束便已退出。</translation>
    </message>
</context>
<context>
    <name>Unit1Helpers</name>
    <message>
        <source>Could not find Documents folder location.</source>
        <translation>找不到桌面文件夹。</translation>
    </message>
</context>
</TS>
