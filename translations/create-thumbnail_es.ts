<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>BatchMode</name>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 de %3</translation>
    </message>
    <message>
        <source>Use --output DIR to choose a folder.</source>
        <translation>Use --output CARPETA para elegir una carpeta.</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is not a folder</source>
        <translation>La carpeta de salida «%1» no es una carpeta</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; does not exist</source>
        <translation>La carpeta de salida «%1» no existe</translation>
    </message>
    <message>
        <source>Cancelled: %1 pictures were not written, from these files:</source>
        <translation>Cancelado: %1 imágenes no se escribieron, de estos archivos:</translation>
    </message>
    <message>
        <source>Cancelled: %1 of %2 files were not read.</source>
        <translation>Cancelado: %1 de %2 archivos no se leyeron.</translation>
    </message>
    <message>
        <source>wrote %1 files to %2</source>
        <translation>se escribieron %1 archivos en %2</translation>
    </message>
    <message>
        <source>; 1 file failed</source>
        <translation>; falló 1 archivo</translation>
    </message>
    <message>
        <source>; %1 files failed</source>
        <translation>; fallaron %1 archivos</translation>
    </message>
    <message>
        <source>Reading and writing</source>
        <translation>Leyendo y escribiendo</translation>
    </message>
    <message>
        <source>wrote 1 file to %1</source>
        <translation>se escribió 1 archivo en %1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>--%1: &quot;%2&quot; is not a colour. Give a colour&apos;s name as the colour boxes show it (for example White or Sky Blue) or #RRGGBB</source>
        <translation>--%1: «%2» no es un color. Indique el nombre de un color tal como lo muestran las listas de colores (por ejemplo White o Sky Blue) o #RRGGBB</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a whole number of pixels</source>
        <translation>--%1: «%2» no es un número entero de píxeles</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a whole number from %3 to %4</source>
        <translation>--%1: «%2» no es un número entero de %3 a %4</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not a box such as 150x116 (each side from 1 to %3)</source>
        <translation>--%1: «%2» no es un marco como 150x116 (cada lado de 1 a %3)</translation>
    </message>
    <message>
        <source>--%1: this build&apos;s TIFF library cannot write %2</source>
        <translation>--%1: la biblioteca TIFF de este programa no puede escribir %2</translation>
    </message>
    <message>
        <source>--%1: &quot;%2&quot; is not one of none, lzw, deflate, zstd</source>
        <translation>--%1: «%2» no es uno de none, lzw, deflate, zstd</translation>
    </message>
    <message>
        <source>--%1: Cannot open file &quot;%2&quot;. %3</source>
        <translation>--%1: no se puede abrir el archivo «%2». %3</translation>
    </message>
    <message>
        <source>--%1 is an option of --create-and-save</source>
        <translation>--%1 es una opción de --create-and-save</translation>
    </message>
    <message>
        <source>-0 tells how the list of --files-from is separated: give --files-from FILE too</source>
        <translation>-0 indica cómo se separa la lista de --files-from: indique también --files-from ARCHIVO</translation>
    </message>
    <message>
        <source>--output: the folder&apos;s name is empty</source>
        <translation>--output: el nombre de la carpeta está vacío</translation>
    </message>
    <message>
        <source>--create-and-save needs at least one file</source>
        <translation>--create-and-save necesita al menos un archivo</translation>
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
        <translation>Uso:
  create-thumbnail [--memory-budget TAMAÑO] [ARCHIVO...]
      Abre la ventana, con las imágenes de los archivos en la tira.
  create-thumbnail --create-and-save [OPCIONES] ARCHIVO|CARPETA...
      Sin ventana, escribe para cada imagen de los archivos lo que escribe
      «Guardar todo»: NOMBRE.tif, la imagen a tamaño completo como TIFF, y
      NOMBRE_thumbnail.jpg, su miniatura ajustada a 150 x 116 píxeles como JPEG
      de calidad 3. NOMBRE es el nombre del archivo hasta su primer «.»; las
      imágenes siguientes con el mismo NOMBRE (entre ellas las páginas de un
      archivo) se escriben como NOMBRE-2, NOMBRE-3, ... Una carpeta aporta sus
      archivos de imagen por orden de nombre.

Opciones de --create-and-save (por omisión, las de la ventana):
  --stretch                 estirar hasta el marco las imágenes más pequeñas que él
  --border                  añadir un borde de un píxel
  --border-color COLOR      el color del borde (por omisión: White)
  --shadow                  añadir una sombra proyectada nítida
  --shadow-offset N         el desplazamiento de la sombra en píxeles (por omisión: 4)
  --shadow-color COLOR      el color de la sombra (por omisión: Black)
  --background-color COLOR  el color detrás de la sombra (por omisión: White)
  --quality N               la calidad JPEG de la miniatura, de 1 a 100 (por omisión: 3)
  --box AxA                 el marco en el que cabe la miniatura (por omisión: 150x116)
  --thumbnails-only         escribir solo las miniaturas, sin TIFF a tamaño completo
  --tiff-compression TIPO   none, lzw, deflate o zstd (por omisión: none)
  -o, --output CARPETA      la carpeta donde escribir, que debe existir
                            (por omisión: la carpeta del escritorio)
  -r, --recursive           las carpetas aportan también las imágenes de sus
                            subcarpetas
  --jobs N                  imágenes leídas y escritas a la vez (por omisión: los
                            procesadores que el programa puede usar)
  --files-from ARCHIVO      leer también los archivos que ARCHIVO nombra, uno por
                            línea (ARCHIVO «-»: la entrada estándar); para listas
                            más largas que una línea de órdenes
  -0, --null                los nombres de ARCHIVO terminan con un byte NUL
                            (find -print0)
  -q, --quiet               sin progreso ni resumen; los fallos se siguen nombrando
  COLOR es un nombre que muestran las listas de colores (Black, White, Sky Blue,
  Button Face, None, ...; no importan las mayúsculas ni los espacios) o #RRGGBB.
  El progreso se muestra en la salida de error cuando es un terminal; allí se
  nombra cada archivo que no se pudo leer o escribir, y una última línea dice
  cuántos archivos se escribieron y dónde.

Opciones de ambos:
  --memory-budget TAMAÑO    la memoria que pueden ocupar las imágenes leídas, p. ej.
                            1500M o 2G (por omisión: CT_MEMORY_BUDGET, si no el
                            menor de 2 GiB, un cuarto de la memoria y un cuarto del
                            límite de memoria del cgroup)
  -h, --help                mostrar este texto
  -V, --version             mostrar la versión del programa

Estado de salida:
  0  se leyeron y escribieron todos los archivos (o se cerró la ventana)
  1  algún archivo no se pudo leer o escribir
  2  uso incorrecto, o la carpeta de salida no existe
  128+N  terminado por la señal N (SIGHUP 129, SIGINT 130, SIGTERM 143): el
     trabajo se canceló y no quedó nada escrito a medias
</translation>
    </message>
</context>
<context>
    <name>CommandMessages</name>
    <message>
        <source>Out of memory</source>
        <translation>Memoria insuficiente</translation>
    </message>
    <message>
        <source>An unknown error occurred</source>
        <translation>Se produjo un error desconocido</translation>
    </message>
    <message>
        <source>&quot;%1&quot; changed after it was opened; open it again</source>
        <translation>«%1» cambió después de abrirse; vuelva a abrirlo</translation>
    </message>
    <message>
        <source>No picture is selected. Select a picture in the strip, then save it</source>
        <translation>No hay ninguna imagen seleccionada. Seleccione una imagen de la tira y luego guárdela</translation>
    </message>
</context>
<context>
    <name>DiskFlush</name>
    <message>
        <source>Cannot flush &quot;%1&quot; to disk. %2</source>
        <translation>No se puede volcar «%1» al disco. %2</translation>
    </message>
</context>
<context>
    <name>DroppedFiles</name>
    <message>
        <source>Cannot open folder &quot;%1&quot;. Permission denied</source>
        <translation>No se puede abrir la carpeta «%1». Permiso denegado</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot; holds no picture files</source>
        <translation>La carpeta «%1» no contiene archivos de imagen</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>create-thumbnail: %1
Try &quot;create-thumbnail --help&quot;.
</source>
        <translation>create-thumbnail: %1
Pruebe «create-thumbnail --help».
</translation>
    </message>
</context>
<context>
    <name>SourceFiles</name>
    <message>
        <source>Cannot write file &quot;%1&quot;. Pictures of the strip were read from it, and it is left as it is</source>
        <translation>No se puede escribir el archivo «%1». Se leyeron de él imágenes de la tira, y se deja como está</translation>
    </message>
</context>
<context>
    <name>StripCommands</name>
    <message>
        <source>Pictures beyond the memory budget stay in memory (%1 of them): the spool folder takes no more. %2</source>
        <translation>Las imágenes que superan el presupuesto de memoria se quedan en memoria (%1): la carpeta de intercambio no admite más. %2</translation>
    </message>
    <message>
        <source>The earlier &quot;%1&quot;, which this program had not written, was moved to the trash</source>
        <translation>El anterior «%1», que este programa no había escrito, se movió a la papelera</translation>
    </message>
    <message>
        <source>%1 earlier files that this program had not written were moved to the trash:</source>
        <translation>%1 archivos anteriores que este programa no había escrito se movieron a la papelera:</translation>
    </message>
    <message>
        <source>%1 files could not be read:</source>
        <translation>No se pudieron leer %1 archivos:</translation>
    </message>
    <message>
        <source>%1 files were not written:</source>
        <translation>No se escribieron %1 archivos:</translation>
    </message>
    <message>
        <source>Cancelled: %1 entries were not written:</source>
        <translation>Cancelado: no se escribieron %1 entradas:</translation>
    </message>
    <message>
        <source>1 file was written to &quot;%1&quot;.</source>
        <translation>Se escribió 1 archivo en «%1».</translation>
    </message>
    <message>
        <source>%1 files were written to &quot;%2&quot;.</source>
        <translation>Se escribieron %1 archivos en «%2».</translation>
    </message>
</context>
<context>
    <name>TColorBox</name>
    <message>
        <source>Custom...</source>
        <translation>Otro...</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Color</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Create Thumbnail With IEConvertToThumbnail</source>
        <translation>Crear miniaturas con IEConvertToThumbnail</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>Abrir...</translation>
    </message>
    <message>
        <source>Thumbnail</source>
        <translation>Miniatura</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vaciar</translation>
    </message>
    <message>
        <source>SaveAs...</source>
        <translation>Guardar...</translation>
    </message>
    <message>
        <source>Save the thumbnail to a file</source>
        <translation>Guardar la miniatura en un archivo</translation>
    </message>
    <message>
        <source>Create &amp;&amp; Save</source>
        <translation>Guardar todo</translation>
    </message>
    <message>
        <source>Create thumbnail for all images and save all full size images as tif and thumbnails as jpg</source>
        <translation>Crear la miniatura de todas las imágenes y guardar las imágenes a tamaño completo como TIF y las miniaturas como JPG</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>Estirar</translation>
    </message>
    <message>
        <source>Stretch the thumbnail</source>
        <translation>Estirar la miniatura</translation>
    </message>
    <message>
        <source>Add Border</source>
        <translation>Borde</translation>
    </message>
    <message>
        <source>Add a border to the thumbnail</source>
        <translation>Añadir un borde a la miniatura</translation>
    </message>
    <message>
        <source>Border color</source>
        <translation>Color del borde</translation>
    </message>
    <message>
        <source>Add Shadow</source>
        <translation>Sombra</translation>
    </message>
    <message>
        <source>Add a shadow</source>
        <translation>Añadir una sombra</translation>
    </message>
    <message>
        <source>Shadow offset</source>
        <translation>Desplazamiento de la sombra</translation>
    </message>
    <message>
        <source>Shadow color</source>
        <translation>Color de la sombra</translation>
    </message>
    <message>
        <source>Background color</source>
        <translation>Color de fondo</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Ajustar</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Exit to windows</source>
        <translation>Salir del programa</translation>
    </message>
    <message>
        <source>Opening</source>
        <translation>Abriendo</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>Guardando</translation>
    </message>
    <message>
        <source>Another command is still running. Try again when it has ended</source>
        <translation>Otra orden sigue en curso. Inténtelo de nuevo cuando haya terminado</translation>
    </message>
    <message>
        <source>Width: </source>
        <translation>Ancho: </translation>
    </message>
    <message>
        <source>Height: </source>
        <translation>Alto: </translation>
    </message>
</context>
<context>
    <name>TProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 de %3</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Cancelando...</translation>
    </message>
</context>
<context>
    <name>TerminationSignals</name>
    <message>
        <source>The work did not stop within %1 seconds of the signal; the program ended without waiting for it.</source>
        <translation>El trabajo no se detuvo en los %1 segundos siguientes a la señal; el programa terminó sin esperarlo.</translation>
    </message>
</context>
<context>
    <name>Unit1Helpers</name>
    <message>
        <source>Could not find Documents folder location.</source>
        <translation>No se encontró la carpeta del escritorio.</translation>
    </message>
</context>
</TS>
